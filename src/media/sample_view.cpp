/*
 * Gives picture conversion access to a sample's bytes through one shared buffer: attach first,
 * then lock, copy out, and unlock with the matching call before detaching.
 */
#include "media/sample_view.h"

namespace vortaline::media {

bool sample_view::attach(media_sample& sample) {
  // Dropped first, so the previous sample's buffer is not kept when this attach fails.
  buffer_.reset();
  // One buffer is taken as it is; several are joined into one.
  return !failed(sample.contiguous_buffer(&buffer_)) && buffer_ != nullptr;
}

bool sample_view::lock_rows_with_length(picture::locked_rows& rows) {
  if (!buffer_) return false;
  std::uint8_t *scan0 = nullptr, *start = nullptr;
  std::int32_t pitch = 0;
  std::uint32_t length = 0;
  if (failed(buffer_->lock_2d_size(&scan0, &pitch, &start, &length))) return false;
  rows = {scan0, pitch, start, length};
  return true;
}

bool sample_view::lock_rows(picture::locked_rows& rows) {
  if (!buffer_) return false;
  std::uint8_t* scan0 = nullptr;
  std::int32_t pitch = 0;
  if (failed(buffer_->lock_2d(&scan0, &pitch))) return false;
  // This lock reports neither start nor length; null and 0 stand for unknown.
  rows = {scan0, pitch, nullptr, 0};
  return true;
}

void sample_view::unlock_rows() {
  if (buffer_) buffer_->unlock_2d();
}

// Gives the current length, not the buffer's capacity.
bool sample_view::lock_bytes(picture::locked_bytes& bytes) {
  if (!buffer_) return false;
  std::uint8_t* start = nullptr;
  std::uint32_t length = 0;
  if (failed(buffer_->lock(&start, nullptr, &length))) return false;
  bytes = {start, length};
  return true;
}

void sample_view::unlock_bytes() {
  if (buffer_) buffer_->unlock();
}

}  // namespace vortaline::media
