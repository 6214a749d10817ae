/*
 * Formats one protocol line in a stack buffer and hands it, newline included, to write_protocol in
 * a single call.
 */
#include "media/protocol.h"

#include <cstdarg>

#include "common/fixed_text.h"

namespace vortaline::media {

void print_line(const char* format, ...) {
  char line[protocol_line_capacity];
  va_list args;
  va_start(args, format);
  std::size_t length = vformat_clipped(line, protocol_line_capacity - 1, format, args);
  va_end(args);
  line[length++] = '\n';
  write_protocol(line, length);
}

}  // namespace vortaline::media
