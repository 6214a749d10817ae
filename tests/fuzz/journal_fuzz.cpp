// parse_journal on arbitrary bytes; whatever parses must encode back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "updater/journal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vortaline::updater;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The result is ignored: the call is there so that the state line reader also meets bytes
  // parse_journal may refuse.
  parse_state_line(text.data(), text.size());
  journal_state state = journal_state::none;
  std::vector<journal_entry> entries;
  if (!parse_journal(text, journal_entry_capacity, state, entries)) return 0;
  std::vector<char> buffer(journal_encoding_capacity(entries));
  std::size_t n = encode_journal(state, entries, buffer.data(), buffer.size());
  // The length goes first, so memcmp runs only when the encoder reports exactly `size` bytes; one
  // byte more or less aborts.
  if (n != size || std::memcmp(buffer.data(), data, size) != 0) std::abort();
  return 0;
}
