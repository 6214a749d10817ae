// utf8_to_utf16_strict on arbitrary bytes: never writes beyond the capacity, and whatever it
// accepts converts back to exactly the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "common/utf8_strict.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the capacity, so conversions that just fit or just miss are reached.
  const std::size_t capacity = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<char16_t> out(capacity);
  std::ptrdiff_t n = vortaline::utf8_to_utf16_strict(text, out.data(), capacity);
  if (n < -1 || n > static_cast<std::ptrdiff_t>(capacity)) std::abort();
  if (n < 0) return 0;
  if (static_cast<std::size_t>(n) < capacity && out[static_cast<std::size_t>(n)] != 0) std::abort();
  if (vortaline::utf16_to_utf8(std::u16string_view(out.data(), static_cast<std::size_t>(n))) != text) std::abort();
  return 0;
}
