#pragma once
// The update journal: a small ASCII text that records the state of an update and the files it
// exchanges, rewritten atomically before every step that changes the install folder.
//
//   ESTADO COMPROMETIDO
//   substituir app/Vortaline.jar <64 lowercase hex digits>
//   adicionar drivers/x/y.dll <64 lowercase hex digits>
//   remover app/old.txt -
//
// Every line ends with LF; paths never hold spaces, so the two spaces delimit the fields.
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace vortaline::updater {

// Internal codes of the journal states; 0..5 are the names the file holds.
enum journal_state : int {
  state_unreadable = -2,  // the journal exists but cannot be opened, read or recognised
  state_none = -1,        // no journal (or no work folder)
  state_preparado = 0,    // every new file is verified in novo; the installation is untouched
  state_comprometido = 1, // the swap has begun
  state_aplicado = 2,     // the swap is complete; replaced files wait in old
  state_concluido = 3,    // old was discarded; only the clean-up remains
  state_revertido = 4,    // the swap was undone
  state_revertendo = 5,   // an undo has begun
};

enum journal_operation : int {
  op_substituir = 0,  // replace an existing file
  op_adicionar = 1,   // add a file that did not exist
  op_remover = 2,     // move a file away
};

struct journal_entry {
  int operation = op_substituir;
  std::string_view path;  // manifest form ("app/x/y.jar"); points into the journal or manifest text
  std::string_view hash;  // 64 lowercase hex digits; empty for "remover"
};

inline constexpr std::size_t journal_entry_capacity = 4097;        // largest manifest plus the version file
inline constexpr std::size_t journal_size_limit = 4 * 1024 * 1024;  // bytes read by load_journal

// The name the file holds for a state 0..5, or an empty view.
std::string_view journal_state_name(int state);

// The state named on the first line of `bytes` (0..5), or state_unreadable.
int parse_state_line(const char* bytes, std::size_t length);

// Parses a whole journal. Entries point into `text`, which must outlive them.
bool parse_journal(std::string_view text, std::size_t capacity, int& state, std::vector<journal_entry>& entries);

// Encodes state and entries into buffer[0..capacity); returns the length, or 0 on any invalid
// entry, a state outside 0..5, or a buffer too small.
std::size_t encode_journal(int state, std::span<const journal_entry> entries, char* buffer, std::size_t capacity);

// The buffer size write_journal gives encode_journal for these entries.
std::size_t journal_encoding_capacity(std::span<const journal_entry> entries);

// What the launch gate makes of a journal state: 0 the start may go on, 1 an update is half
// done (COMPROMETIDO, REVERTENDO), 2 the journal is unreadable or the code unknown.
int state_blocks_start(int state);

// True for 64 characters of 0-9 and a-f.
bool is_lower_hex_digest(std::string_view text);

}  // namespace vortaline::updater
