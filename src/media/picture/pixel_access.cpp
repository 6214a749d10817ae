/*
 * Turns a locked sample buffer into a first-row pointer, a signed row pitch and, for NV12, a
 * chroma pointer. open tries a row lock with a length, then a plain row lock, then a byte lock,
 * and hands the result to the matching from_ method, which checks it against the frame and fills
 * those fields. held_ records which lock is outstanding, so that release undoes the right one and
 * drops the pointers with it.
 */
#include "media/picture/pixel_access.h"

namespace vortaline::picture {
namespace {

std::int64_t minimum_pitch(const delivered_frame& frame) {
  return frame.nv12 ? static_cast<std::int64_t>(frame.width) : static_cast<std::int64_t>(frame.width) * 4;
}

// NV12 adds half as many chroma rows, rounded up: a height of 5 gives 5 + 3 = 8 rows.
std::int64_t row_count(const delivered_frame& frame) {
  std::int64_t rows = frame.height;
  if (frame.nv12) rows += (static_cast<std::int64_t>(frame.height) + 1) / 2;
  return rows;
}

std::int64_t magnitude(std::int64_t v) { return v < 0 ? -v : v; }

}  // namespace

std::uint32_t chroma_plane_offset(const delivered_frame& frame, std::int32_t pitch, const std::uint8_t* scanline0,
                                  std::size_t usable_length, const std::uint8_t*& chroma) {
  if (pitch <= 0 || frame.height == 0) return buffer_too_small;
  std::int64_t h = frame.height;
  std::int64_t p = pitch;
  if (usable_length == 0) {
    chroma = scanline0 + h * p;
    return 0;
  }
  auto length = static_cast<std::int64_t>(usable_length);
  // Some decoders pad the luma plane to whole 16-row macroblocks.
  std::int64_t padded = (h + 15) / 16 * 16;
  // For 1080 rows at pitch 1920, padded is 1088, so a length of exactly 1632 * 1920 = 3133440
  // bytes puts the chroma at row 1088.
  if (h % 16 != 0 && length == (padded + padded / 2) * p) {
    chroma = scanline0 + padded * p;
    return 0;
  }
  if (length < (h + (h + 1) / 2) * p) return buffer_too_small;
  chroma = scanline0 + h * p;
  return 0;
}

bool picture_lock::open(sample_buffer_view& buffer, const delivered_frame& frame) {
  release();
  buffer_ = &buffer;
  locked_rows rows;
  if (buffer.lock_rows_with_length(rows)) {
    held_ = held::rows;
    if (from_rows_with_length(frame, rows)) return true;
    // When the view with a length fails its checks, the weaker locks are not tried.
    release();
    return false;
  }
  rows = locked_rows{};
  if (buffer.lock_rows(rows)) {
    held_ = held::rows;
    if (from_rows(frame, rows)) return true;
    release();  // a 2-D view that does not describe the picture: try the plain bytes
    // release cleared buffer_; without setting it again the byte lock taken below would not be
    // unlocked.
    buffer_ = &buffer;
  }
  locked_bytes bytes;
  if (!buffer.lock_bytes(bytes)) return false;
  held_ = held::bytes;
  if (from_bytes(frame, bytes)) return true;
  release();
  return false;
}

bool picture_lock::from_rows_with_length(const delivered_frame& frame, const locked_rows& rows) {
  if (rows.scanline0 == nullptr || magnitude(rows.pitch) < minimum_pitch(frame)) return false;
  // The lock says where the buffer ends, so no row may lie outside it.
  auto start = reinterpret_cast<std::uintptr_t>(rows.buffer_start);
  auto end = start + rows.buffer_length;
  auto line0 = reinterpret_cast<std::uintptr_t>(rows.scanline0);
  // This also keeps end - line0 above 0, a value chroma_plane_offset would take as an unknown
  // length.
  if (rows.buffer_start == nullptr || line0 < start || line0 >= end) return false;
  scanline0_ = rows.scanline0;
  pitch_ = rows.pitch;
  if (frame.nv12) {
    return chroma_plane_offset(frame, rows.pitch, rows.scanline0, end - line0, chroma_) == 0;
  }
  // RGB32: the first and the last row, whichever way the rows run.
  std::int64_t row_bytes = static_cast<std::int64_t>(frame.width) * 4;
  std::int64_t last = frame.height == 0 ? 0 : static_cast<std::int64_t>(frame.height - 1) * rows.pitch;
  // With 4 rows of 16 bytes at pitch -16, last is -48: the first row must start at least 48 bytes
  // into the buffer and have 16 bytes left after its start.
  std::int64_t lowest = last < 0 ? last : 0;
  std::int64_t highest = (last > 0 ? last : 0) + row_bytes;
  return static_cast<std::int64_t>(line0 - start) + lowest >= 0 &&
         static_cast<std::int64_t>(line0 - start) + highest <= static_cast<std::int64_t>(rows.buffer_length);
}

bool picture_lock::from_rows(const delivered_frame& frame, const locked_rows& rows) {
  if (rows.scanline0 == nullptr || magnitude(rows.pitch) < minimum_pitch(frame)) return false;
  if (frame.nv12 && rows.pitch <= 0) return false;
  scanline0_ = rows.scanline0;
  pitch_ = rows.pitch;
  // No length is known here, so the chroma is taken to follow the luma rows without padding.
  if (frame.nv12) chroma_ = rows.scanline0 + static_cast<std::ptrdiff_t>(rows.pitch) * frame.height;
  return true;
}

bool picture_lock::from_bytes(const delivered_frame& frame, const locked_bytes& bytes) {
  std::int64_t pitch = frame.stride;
  std::int64_t rows = row_count(frame);
  std::int64_t length = bytes.current_length;
  // Falls back when the stated stride is narrower than a row, needs more bytes than there are, or
  // is negative for NV12.
  if (magnitude(pitch) < minimum_pitch(frame) || length < magnitude(pitch) * rows || (frame.nv12 && pitch < 0)) {
    pitch = minimum_pitch(frame);  // tightly packed rows
  }
  if (bytes.start == nullptr || length < rows * magnitude(pitch)) return false;
  // With a negative pitch the first picture row is the last in memory: pitch -16 and height 4
  // start 48 bytes in.
  scanline0_ = pitch < 0 ? bytes.start + magnitude(pitch) * (static_cast<std::int64_t>(frame.height) - 1) : bytes.start;
  pitch_ = static_cast<std::ptrdiff_t>(pitch);
  if (frame.nv12) {
    return chroma_plane_offset(frame, static_cast<std::int32_t>(pitch), scanline0_, bytes.current_length, chroma_) == 0;
  }
  return true;
}

void picture_lock::release() {
  if (buffer_ != nullptr) {
    if (held_ == held::rows) buffer_->unlock_rows();
    if (held_ == held::bytes) buffer_->unlock_bytes();
  }
  buffer_ = nullptr;
  held_ = held::nothing;
  scanline0_ = nullptr;
  pitch_ = 0;
  chroma_ = nullptr;
}

}  // namespace vortaline::picture
