#pragma once
// Samples and their buffers: what readers hand out and writers take in.
#include <cstdint>
#include <memory>

#include "media/platform/hresult.h"

namespace vortaline::media {

// A sample buffer. lock gives the bytes; lock_2d gives the first scan line and the pitch, or
// e_nointerface when the buffer has no 2-D form (the caller then uses lock and the stride).
class media_buffer {
 public:
  virtual ~media_buffer() = default;
  virtual hresult lock(std::uint8_t** data, std::uint32_t* max_length, std::uint32_t* current_length) = 0;
  virtual hresult unlock() = 0;
  virtual hresult lock_2d(std::uint8_t** scan0, std::int32_t* pitch) = 0;
  virtual hresult unlock_2d() = 0;
  // A 2-D lock for reading that also reports where the buffer starts and how long it is;
  // e_nointerface when the buffer has no such form. Undone by unlock_2d.
  virtual hresult lock_2d_size(std::uint8_t** scan0, std::int32_t* pitch, std::uint8_t** start,
                               std::uint32_t* length) {
    (void)scan0, (void)pitch, (void)start, (void)length;
    return e_nointerface;
  }
  virtual hresult set_current_length(std::uint32_t length) = 0;
  virtual std::uint32_t current_length() const = 0;
};

// A media sample: time stamp and duration in 100-ns units, and its buffers.
class media_sample {
 public:
  virtual ~media_sample() = default;
  virtual hresult sample_time(std::int64_t* time) const = 0;
  virtual hresult set_sample_time(std::int64_t time) = 0;
  virtual hresult sample_duration(std::int64_t* duration) const = 0;
  virtual hresult set_sample_duration(std::int64_t duration) = 0;
  virtual std::uint32_t buffer_count() const = 0;
  // One buffer with every byte of the sample.
  virtual hresult contiguous_buffer(std::shared_ptr<media_buffer>* buffer) = 0;
  virtual hresult add_buffer(std::shared_ptr<media_buffer> buffer) = 0;
};

hresult create_sample(std::unique_ptr<media_sample>* sample);
hresult create_memory_buffer(std::uint32_t max_length, std::shared_ptr<media_buffer>* buffer);

}  // namespace vortaline::media
