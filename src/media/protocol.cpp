/*
 * Formats one protocol line in a fixed stack buffer and hands it to write_protocol in a single
 * call.
 */
#include "media/protocol.h"

#include <cstdarg>
#include <cstdio>

namespace vortaline::media {

void print_line(const char* format, ...) {
  char line[protocol_line_capacity];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, protocol_line_capacity - 1, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the uncut length: 3000 becomes 2046, and the newline replaces the NUL there.
  std::size_t length = static_cast<std::size_t>(n) < protocol_line_capacity - 2 ? static_cast<std::size_t>(n)
                                                                                 : protocol_line_capacity - 2;
  line[length++] = '\n';
  write_protocol(line, length);
}

}  // namespace vortaline::media
