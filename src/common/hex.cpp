/*
 * Turns bytes into lowercase hex, high half first: 0x0A becomes 0a, and empty input gives an empty
 * string.
 */
#include "common/hex.h"

namespace vortaline {

std::string hex_lower(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
  return out;
}

}  // namespace vortaline
