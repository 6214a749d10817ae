// The confirmation check on arbitrary file contents and intents: a file confirms exactly when
// it holds the expected text, nothing more or less, and was written after the wait began.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "updater/reopening.h"

using namespace vortaline::updater;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 10) return 0;
  // Input: 8 bytes of buildid, 1 byte of versao length, the versao, then the file contents.
  std::uint64_t buildid = 0;
  std::memcpy(&buildid, data, 8);
  std::size_t versao_length = data[8];
  if (9 + versao_length > size) return 0;
  intent order;
  order.buildid = buildid % 1000000000000000000ull;
  order.versao = std::string_view(reinterpret_cast<const char*>(data + 9), versao_length);
  std::string_view file(reinterpret_cast<const char*>(data + 9 + versao_length), size - 9 - versao_length);
  if (file.size() > confirmation_read_limit) file = file.substr(0, confirmation_read_limit);

  char expected[confirmation_text_capacity];
  std::size_t n = build_confirmation_text(order, expected);
  if (n >= confirmation_text_capacity) std::abort();
  const std::string_view want(expected, n);
  const bool same = n > 0 && file == want;
  if (confirmation_matches(want, file, 10, 10) != same) std::abort();
  if (confirmation_matches(want, file, 9, 10)) std::abort();
  if (n > 0 && !confirmation_matches(want, want, 11, 10)) std::abort();
  return 0;
}
