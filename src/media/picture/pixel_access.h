#pragma once
#include <cstddef>
#include <cstdint>

#include "media/picture/delivered_frame.h"
#include "media/picture/sample_buffer_view.h"

namespace vortaline::picture {

// The error a buffer too small for its picture gives.
constexpr std::uint32_t buffer_too_small = 0xC00D36B1;

// Where the interleaved U, V plane of an NV12 picture starts. With a usable length, a buffer
// exactly as long as a luma plane padded to a multiple of 16 rows (plus its chroma) has its
// chroma after the padding; otherwise the chroma follows `height` rows, and the buffer must hold
// both planes. A usable length of 0 means the length is not known. Returns 0 and sets `chroma`,
// or buffer_too_small (also for a pitch ≤ 0 or a height of 0).
std::uint32_t chroma_plane_offset(const delivered_frame& frame, std::int32_t pitch, const std::uint8_t* scanline0,
                                  std::size_t usable_length, const std::uint8_t*& chroma);

// The pixel bytes of one sample, locked for as long as this object lives.
class picture_lock {
 public:
  picture_lock() = default;
  ~picture_lock() { release(); }
  picture_lock(const picture_lock&) = delete;
  picture_lock& operator=(const picture_lock&) = delete;

  // Reaches the bytes through the strongest form the buffer offers that describes the picture.
  // False when the picture is unreadable (nothing then stays locked).
  bool open(sample_buffer_view& buffer, const delivered_frame& frame);
  void release();

  const std::uint8_t* scanline0() const { return scanline0_; }
  std::ptrdiff_t pitch() const { return pitch_; }
  const std::uint8_t* chroma() const { return chroma_; }  // NV12 only

 private:
  enum class held { nothing, rows, bytes };
  bool from_rows_with_length(const delivered_frame& frame, const locked_rows& rows);
  bool from_rows(const delivered_frame& frame, const locked_rows& rows);
  bool from_bytes(const delivered_frame& frame, const locked_bytes& bytes);

  sample_buffer_view* buffer_ = nullptr;
  held held_ = held::nothing;
  const std::uint8_t* scanline0_ = nullptr;
  std::ptrdiff_t pitch_ = 0;
  const std::uint8_t* chroma_ = nullptr;
};

}  // namespace vortaline::picture
