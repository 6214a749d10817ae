#pragma once
// The parts of the Linux source reader and what they share: the state of one stream, and samples
// over FFmpeg's buffers. source_reader_linux.cpp demultiplexes, seeks and decodes;
// reader_pictures_linux.cpp turns decoded pictures into the asked type (libswscale, pooled
// buffers); reader_sound_linux.cpp does the same for sound (libswresample).
#include <cstdint>
#include <deque>
#include <memory>

#include "media/platform/ffmpeg_owners_linux.h"
#include "media/platform/source_reader.h"

namespace vortaline::media {

// What a stream delivers: its packets, or decoded pictures or sound.
enum class output_kind { native, picture, sound };

struct stream_state {
  AVStream* stream = nullptr;
  bool selected = true;
  std::deque<packet_ptr> queue;  // packets read ahead while another stream was asked for
  output_kind kind = output_kind::native;
  media_type current;
  codec_ptr decoder;
  bool flush_sent = false;      // the decoder has been told the input ended
  bool decoder_drained = false; // and has given back everything
  bool end_reported = false;
  std::int64_t next_time = 0;   // where the next sample starts when a frame has no time of its own

  // Pictures.
  AVPixelFormat out_format = AV_PIX_FMT_NONE;
  std::uint32_t out_width = 0, out_height = 0;  // 0: the decoded size
  bool follow_decoded_size = true;
  sws_ptr scaler;
  int scaler_width = 0, scaler_height = 0;
  AVPixelFormat scaler_format = AV_PIX_FMT_NONE;
  bool scaler_full_range = false;
  std::uint32_t scaler_matrix = 0;
  pool_ptr pool;
  std::size_t pool_size = 0;

  // Sound.
  AVSampleFormat sound_format = AV_SAMPLE_FMT_NONE;
  std::uint32_t sound_rate = 0, sound_channels = 0;
  swr_ptr resampler;
  int resampler_rate = 0;
  AVSampleFormat resampler_format = AV_SAMPLE_FMT_NONE;
  channel_layout resampler_layout;
  std::int64_t sound_base = AV_NOPTS_VALUE;  // time of the first sound after an open or a seek
  std::int64_t sound_written = 0;            // samples per channel delivered since then
  bool resampler_flushed = false;
};

// A sample of one buffer: `length` bytes at `data`, kept alive by `owner` (a packet's, a decoded
// frame's or a converted picture's buffer); `pitch` is 0 for data that has no rows.
std::unique_ptr<media_sample> make_sample(buffer_ptr owner, std::uint8_t* data, std::uint32_t length,
                                          std::int32_t pitch, std::int64_t time, std::int64_t duration);

// Pictures: NV12 or RGB32 at the asked size (only the decoded size without video processing).
hresult set_picture_type(stream_state& st, const guid& subtype, const media_type& asked, bool video_processing);
// The decoded frame `f`, starting at `time` for `duration`, as the asked picture type. A change of
// the decoded size changes the type and sets readerf_currentmediatypechanged in `flags`.
// `scale_in` and `scale_out` are empty frames the scaler works on.
hresult deliver_picture(stream_state& st, const AVFrame* f, std::int64_t time, std::int64_t duration,
                        AVFrame* scale_in, AVFrame* scale_out, std::uint32_t* flags, std::int64_t* timestamp,
                        std::unique_ptr<media_sample>* sample);

// Sound: 16-bit or float PCM at the asked rate and channel count.
hresult set_sound_type(stream_state& st, const guid& subtype, const media_type& asked);
// Decoded sound `f` starting at `time`, or with `f` absent what the resampler still holds, as the
// asked PCM type; no sample when there is nothing to give yet.
hresult deliver_sound(stream_state& st, const AVFrame* f, std::int64_t time, std::int64_t* timestamp,
                      std::unique_ptr<media_sample>* sample);

}  // namespace vortaline::media
