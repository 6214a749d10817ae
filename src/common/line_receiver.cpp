#include "common/line_receiver.h"

namespace vortaline {

std::optional<std::string_view> receive_line_from(byte_source& source, tick_clock& clock, char* buffer,
                                                  std::size_t size, std::uint32_t limit_ms) {
  if (size == 0) return std::nullopt;
  buffer[0] = 0;
  const std::uint64_t deadline = clock.now_ms() + limit_ms;
  std::size_t length = 0;
  for (;;) {
    std::uint64_t now = clock.now_ms();
    if (now >= deadline) break;
    if (!source.wait_readable(static_cast<std::uint32_t>(deadline - now))) break;
    char byte = 0;
    if (!source.read_byte(byte)) break;
    if (byte == '\n') {
      buffer[length] = 0;
      return std::string_view(buffer, length);
    }
    if (byte == 0) break;  // not a line of text
    if (length == size - 1) break;  // full, and this byte is not the LF: a line of size - 1 bytes still fits
    buffer[length++] = byte;
  }
  buffer[length] = 0;
  return std::nullopt;
}

}  // namespace vortaline
