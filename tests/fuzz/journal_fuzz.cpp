// parse_journal on arbitrary bytes, as they are and sealed anew; whatever parses must encode back
// to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "updater/journal.h"

namespace {

void parse_and_encode_back(std::string_view text) {
  using namespace vortaline::updater;
  journal_state state = journal_state::none;
  std::vector<journal_entry> entries;
  if (!parse_journal(text, journal_entry_capacity, state, entries)) return;
  std::vector<char> buffer(journal_encoding_capacity(entries));
  std::size_t n = encode_journal(state, entries, buffer.data(), buffer.size());
  if (n != text.size() || std::memcmp(buffer.data(), text.data(), text.size()) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vortaline::updater::parse_state_line(text.data(), text.size());
  parse_and_encode_back(text);
  // Almost every changed input fails its seal at once; sealed anew, it reaches the checks of the
  // lines above the seal.
  parse_and_encode_back(std::string(text) + vortaline::updater::journal_seal(text));
  return 0;
}
