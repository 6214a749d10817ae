#pragma once
// The sink writer: an MP4 file written from uncompressed samples through the platform's encoders.
// Shaped after Media Foundation's sink writer: streams are added with their compressed output
// type, then given the uncompressed input type (and the encoder's settings), and samples with
// times in 100-ns units are written until finalize completes the file.
#include <cstdint>
#include <memory>

#include "media/platform/os_text.h"
#include "media/platform/media_types.h"
#include "media/platform/samples.h"

namespace vortaline::media {

struct sink_writer_options {
  bool mpeg4_container = true;
  bool disable_throttling = true;
  bool hardware_transforms = false;
};

class sink_writer {
 public:
  virtual ~sink_writer() = default;
  // Output types: H.264 (frame size, frame rate, average bit rate; optional pixel aspect,
  // profile and rotation) or AAC (rate, channels, average bytes per second). Only before
  // begin_writing.
  virtual hresult add_stream(const media_type& output_type, std::uint32_t* stream) = 0;
  // The uncompressed type handed in (NV12 at the output's frame size, or 16-bit PCM at the
  // output's rate and channels), and encoder settings as attributes of `parameters`
  // (rate_control_mode, mean_bit_rate, quality_vs_speed, gop_size). An encoder that refuses the
  // format answers MF_E_INVALIDMEDIATYPE; a missing encoder MF_E_TOPO_CODEC_NOT_FOUND.
  virtual hresult set_input_media_type(std::uint32_t stream, const media_type& input_type,
                                       const media_type* parameters) = 0;
  virtual hresult begin_writing() = 0;
  virtual hresult write_sample(std::uint32_t stream, media_sample& sample) = 0;
  // A gap in the stream at `timestamp`: no sample until the next one written.
  virtual hresult send_stream_tick(std::uint32_t stream, std::int64_t timestamp) = 0;
  // Drains the encoders and completes the file. A writer destroyed without it leaves an
  // incomplete file behind, closed.
  virtual hresult finalize() = 0;
};

// Which step of create_sink_writer failed: the writer's settings, or the writer itself (which
// creates the file).
enum class sink_writer_step { none, attributes, writer };

// Creates the file at `path` and a writer for it.
hresult create_sink_writer(const os_string& path, const sink_writer_options& options, std::unique_ptr<sink_writer>* writer,
                           sink_writer_step* failed_step = nullptr);

}  // namespace vortaline::media
