#pragma once
// The update journal: a small ASCII text that records the state of an update and the files it
// exchanges, rewritten atomically before every step that changes the install folder.
//
//   ESTADO COMPROMETIDO
//   substituir app/Vortaline.jar <64 lowercase hex digits>
//   adicionar drivers/x/y.dll <64 lowercase hex digits>
//   remover app/old.txt -
//   FIM 3 <SHA-256 of all the lines above, 64 lowercase hex digits>
//
// Every line ends with LF; paths never hold spaces, so the two spaces delimit the fields. The last
// line, the seal, gives the number of entry lines and the digest of everything before it: a
// journal damaged in any byte, cut at a line's end or lengthened is unreadable, never trusted.
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vortaline::updater {

// The journal states; preparado..revertendo (0..5) are the names the file holds. The
// enumerators are the wire words themselves, lower-cased.
enum class journal_state : int {
  unreadable = -2,  // the journal exists but cannot be opened, read or recognised
  none = -1,        // no journal (or no work folder)
  preparado = 0,    // every new file is verified in novo; the installation is untouched
  comprometido = 1, // the swap has begun
  aplicado = 2,     // the swap is complete; replaced files wait in old
  concluido = 3,    // old was discarded; only the clean-up remains
  revertido = 4,    // the swap was undone
  revertendo = 5,   // an undo has begun
};

// Whether `state` is one the file can hold (preparado..revertendo).
constexpr bool is_written_state(journal_state state) {
  return static_cast<int>(state) >= 0 && static_cast<int>(state) <= 5;
}

enum class journal_operation : int {
  substituir = 0,  // replace an existing file
  adicionar = 1,   // add a file that did not exist
  remover = 2,     // move a file away
};

// What the launch gate makes of the journal and the lock.
enum class gate_decision : int {
  open = 0,         // the start may go on
  interrupted = 1,  // an update is half done (COMPROMETIDO, REVERTENDO)
  unreadable = 2,   // the journal is unreadable or its state unknown
  running = 3,      // an update is running now (the lock is held)
};

struct journal_entry {
  journal_operation operation = journal_operation::substituir;
  std::string_view path;  // manifest form ("app/x/y.jar"); points into the journal or manifest text
  std::string_view hash;  // 64 lowercase hex digits; empty for "remover"
};

inline constexpr std::size_t journal_entry_capacity = 4097;        // largest manifest plus the version file
inline constexpr std::size_t journal_size_limit = 4 * 1024 * 1024;  // bytes read by load_journal

// The name the file holds for a written state, or an empty view.
std::string_view journal_state_name(journal_state state);

// The state named on the first line of `bytes`, or unreadable.
journal_state parse_state_line(const char* bytes, std::size_t length);

// The seal line (with its LF) that closes `body`: the state line and the entry lines, each
// ending with LF.
std::string journal_seal(std::string_view body);

// Parses a whole journal, its seal checked. Entries point into `text`, which must outlive them.
bool parse_journal(std::string_view text, std::size_t capacity, journal_state& state, std::vector<journal_entry>& entries);

// Encodes state and entries into buffer[0..capacity); returns the length, or 0 on any invalid
// entry, a state the file cannot hold, or a buffer too small.
std::size_t encode_journal(journal_state state, std::span<const journal_entry> entries, char* buffer, std::size_t capacity);

// The buffer size write_journal gives encode_journal for these entries.
std::size_t journal_encoding_capacity(std::span<const journal_entry> entries);

// What the launch gate makes of a journal state when nobody holds the lock: open, interrupted
// (COMPROMETIDO, REVERTENDO), or unreadable (also for a code outside none..revertendo).
gate_decision state_blocks_start(journal_state state);

// What a journal that fails its checks still shows of an applied update. A journal is replaced
// whole by a rename, and APLICADO is written only once every entry is in its new place: a first
// line that still reads APLICADO whole, above damage, was written by a complete swap. The
// installation is then taken for the new version only when it confirms it: novo holds nothing (a
// complete swap moved every staged copy in; a half one leaves the rest there), and every entry
// line that still reads whole and carries a digest names an installed file with that digest,
// `version_path` among them (the file that says which version is installed). `installed_matches`
// answers for one path and digest; `novo_empty` whether novo holds no file.
bool damaged_journal_shows_applied(std::string_view text, std::string_view version_path, bool novo_empty,
                                   const std::function<bool(std::string_view path, std::string_view hash)>& installed_matches);

// True for 64 characters of 0-9 and a-f.
bool is_lower_hex_digest(std::string_view text);

}  // namespace vortaline::updater
