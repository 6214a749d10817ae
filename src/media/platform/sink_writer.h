#pragma once
// The sink writer: an MP4 file written from uncompressed samples through the platform's encoders.
#include <cstdint>
#include <memory>

#include "media/os_text.h"
#include "media/platform/media_types.h"
#include "media/platform/samples.h"

namespace vortaline::media {

// Writes an MP4 file with H.264 video and AAC audio streams from uncompressed input.
struct sink_writer_options {
  bool mpeg4_container = true;
  bool disable_throttling = true;
  bool hardware_transforms = false;
};

class sink_writer {
 public:
  virtual ~sink_writer() = default;
  virtual hresult add_stream(const media_type& output_type, std::uint32_t* stream) = 0;
  // The uncompressed type handed in, and encoder settings as attributes of `parameters`.
  virtual hresult set_input_media_type(std::uint32_t stream, const media_type& input_type,
                                       const media_type* parameters) = 0;
  virtual hresult begin_writing() = 0;
  virtual hresult write_sample(std::uint32_t stream, const media_sample& sample) = 0;
  virtual hresult send_stream_tick(std::uint32_t stream, std::int64_t timestamp) = 0;
  virtual hresult finalize() = 0;
};

hresult create_sink_writer(const os_string& path, const sink_writer_options& options, std::unique_ptr<sink_writer>* writer);

}  // namespace vortaline::media
