/*
 * Decodes UTF-8 into a caller's UTF-16 buffer in one pass, checking a sequence in full before
 * storing its units. The first fault ends the call with -1; units of earlier characters may then
 * already be in the buffer, without a terminator.
 */
#include "common/utf8_strict.h"

#include <cstdint>

namespace vortaline {

std::ptrdiff_t utf8_to_utf16_strict(std::string_view bytes, char16_t* out, std::size_t capacity) {
  std::size_t written = 0;
  std::size_t k = 0;
  const std::size_t n = bytes.size();
  while (k < n) {
    const auto lead = static_cast<std::uint8_t>(bytes[k]);
    std::size_t follow;
    char32_t value;
    if (lead == 0) return -1;
    if (lead < 0x80) {
      follow = 0;
      value = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      follow = 1;
      value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      follow = 2;
      value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      follow = 3;
      value = lead & 0x07;
    } else {
      return -1;  // C0, C1, F5..FF and stray continuation bytes
    }
    // k < n holds here, so the subtraction cannot wrap.
    if (follow > n - k - 1) return -1;  // cut by the end of the input
    for (std::size_t j = 1; j <= follow; ++j) {
      const auto b = static_cast<std::uint8_t>(bytes[k + j]);
      if (b < 0x80 || b > 0xBF) return -1;
      value = (value << 6) | (b & 0x3F);
    }
    // E0 80 80 decodes to 0 and fails as overlong; ED A0 80 gives 0xD800, a surrogate.
    if (follow == 2 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) return -1;
    if (follow == 3 && (value < 0x10000 || value > 0x10FFFF)) return -1;
    k += follow + 1;
    if (value > 0xFFFF) {
      // written never exceeds capacity, so the difference is the room left; a pair is stored whole
      // or not at all.
      if (capacity - written < 2) return -1;
      value -= 0x10000;
      out[written++] = static_cast<char16_t>(0xD800 + (value >> 10));
      out[written++] = static_cast<char16_t>(0xDC00 + (value & 0x3FF));
    } else {
      if (capacity - written < 1) return -1;
      out[written++] = static_cast<char16_t>(value);
    }
  }
  // Text that fills the buffer exactly gets no terminator, so the returned count is what bounds
  // it.
  if (written < capacity) out[written] = 0;
  return static_cast<std::ptrdiff_t>(written);
}

}  // namespace vortaline
