/*
 * Finds the tail by scanning backwards from the end, so a long text costs no more than the lines
 * wanted. The output is emptied first, so a later early return leaves a valid empty string.
 */
#include "installation/last_lines.h"

#include <cstring>

namespace vortaline::installation {
namespace {
constexpr char ellipsis[] = "\xE2\x80\xA6";  // U+2026
constexpr std::size_t ellipsis_size = sizeof(ellipsis) - 1;
}  // namespace

std::size_t last_lines(const char* text, std::size_t length, int lines, std::size_t byte_limit, char* out,
                       std::size_t capacity) {
  if (capacity == 0) return 0;
  out[0] = 0;
  if (lines <= 0) return 0;

  std::size_t end = length;
  while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n')) --end;
  if (end == 0) return 0;

  std::size_t start = 0;
  int found = 0;
  // With lines = 2, "a\nb\nc" stops at the break after a and start points at b; with too few
  // breaks start stays 0.
  for (std::size_t at = end; at-- > 0;) {
    if (text[at] == '\n' && ++found == lines) {
      start = at + 1;
      break;
    }
  }

  std::size_t prefix = 0;
  // The ellipsis comes on top of byte_limit: a limit of 2000 can give 2003 bytes.
  if (end - start > byte_limit) {
    start = end - byte_limit;
    while (start < end && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
    prefix = ellipsis_size;
  }

  std::size_t total = prefix + (end - start);
  if (total + 1 > capacity) return 0;
  std::memcpy(out, ellipsis, prefix);
  std::memcpy(out + prefix, text + start, end - start);
  out[total] = 0;
  return total;
}

}  // namespace vortaline::installation
