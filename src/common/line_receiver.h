#pragma once
// Reading one LF-terminated line under a deadline that covers the whole line, byte by byte so
// that nothing after the LF is consumed.
#include <cstddef>
#include <cstdint>
#include <optional>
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
  // Sends every byte (in calls of at most 64 KiB on a socket) within `limit_ms` for the whole
  // message; false when the peer is gone or has not taken it all by then, so a peer that accepts
  // but never reads costs at most that long.
  virtual bool send_all(std::string_view bytes, std::uint32_t limit_ms) = 0;
};

// The line (without its LF) when the LF arrived within `limit_ms`; it lies in `buffer`, followed
// by a NUL. Nothing on a timeout, an error, a closed connection, a NUL byte in the line (a line
// is text, and a reader that stopped at the NUL would judge only a prefix of it), or a line
// longer than size - 1 bytes (one of size - 1 bytes fits); the buffer then holds what was
// received, NUL-terminated. Callers work with the returned length, never with the NUL.
std::optional<std::string_view> receive_line_from(byte_source& source, tick_clock& clock, char* buffer,
                                                  std::size_t size, std::uint32_t limit_ms);

}  // namespace vortaline
