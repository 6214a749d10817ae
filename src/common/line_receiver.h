#pragma once
// Reading one LF-terminated line under a deadline that covers the whole line, byte by byte so
// that nothing after the LF is consumed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/clock.h"

namespace vortaline {

// One connection as the line reader sees it.
class byte_source {
 public:
  virtual ~byte_source() = default;
  // True when a byte (or the end of the connection) can be read within `ms` milliseconds.
  virtual bool wait_readable(std::uint32_t ms) = 0;
  // Reads exactly one byte; false on error or when the peer closed the connection.
  virtual bool read_byte(char& byte) = 0;
};

// A connection that also sends: what a request-and-reply exchange needs.
class line_connection : public byte_source {
 public:
  // Sends every byte (in calls of at most 64 KiB on a socket); false when the peer is gone.
  virtual bool send_all(std::string_view bytes) = 0;
};

// True with the line in `buffer` (LF replaced by NUL) when the LF arrived within `limit_ms`.
// False on a timeout, an error, a closed connection, or a line longer than size - 1 bytes (one of
// size - 1 bytes fits); the buffer then holds what was received, NUL-terminated.
bool receive_line_from(byte_source& source, tick_clock& clock, char* buffer, std::size_t size, std::uint32_t limit_ms);

}  // namespace vortaline
