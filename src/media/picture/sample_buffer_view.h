#pragma once
#include <cstdint>

namespace vortaline::picture {

// Rows of a locked 2-D buffer: the address of scan line 0 (the top row) and the signed distance
// between rows; a negative pitch means the rows are stored bottom-up. The buffer's start and
// length are known only from the lock that reports them.
struct locked_rows {
  const std::uint8_t* scanline0 = nullptr;
  std::int32_t pitch = 0;
  const std::uint8_t* buffer_start = nullptr;
  std::uint32_t buffer_length = 0;
};

// A plainly locked buffer: its first byte and the length of the data it holds.
struct locked_bytes {
  const std::uint8_t* start = nullptr;
  std::uint32_t current_length = 0;
};

// The buffer of one decoded sample as picture conversion reaches it: the three ways a buffer may
// expose its bytes. Each lock returns false when the buffer does not offer that form or the lock
// fails; a lock that succeeded is undone by the matching unlock before the buffer goes away.
// The media platform adapts its own sample buffers to this; tests use plain memory.
class sample_buffer_view {
 public:
  // A 2-D lock for reading that also reports the buffer's start and length.
  virtual bool lock_rows_with_length(locked_rows& rows) = 0;
  // A 2-D lock that reports scan line 0 and the pitch only.
  virtual bool lock_rows(locked_rows& rows) = 0;
  // Undoes either 2-D lock.
  virtual void unlock_rows() = 0;
  virtual bool lock_bytes(locked_bytes& bytes) = 0;
  virtual void unlock_bytes() = 0;

 protected:
  ~sample_buffer_view() = default;
};

}  // namespace vortaline::picture
