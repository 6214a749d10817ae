#pragma once
// The parts of the Linux sink writer and what they share: the state of one written stream and the
// muxer every encoded packet goes to. sink_writer_linux.cpp checks the calls' order and types and
// puts the file together; writer_video_linux.cpp sets up x264 and hands it pictures;
// writer_sound_linux.cpp cuts the PCM into the AAC encoder's frames; writer_queue_linux.cpp is the
// writer's own thread, which encodes while the caller decodes.
#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "media/platform/ffmpeg_owners_linux.h"
#include "media/platform/sink_writer.h"

namespace vortaline::media {

// The video track's clock: fine enough for any frame rate and variable frame times.
constexpr AVRational video_clock{1, 90000};
constexpr std::uint32_t largest_side = 16384;

// A number of a type, or `fallback` without the type or the key.
std::uint32_t u32_or(const media_type* type, media_key key, std::uint32_t fallback);
bool subtype_is(const media_type& type, const guid& major, const guid& subtype);

// The writer's file: the muxer's context and the file it writes, closed together.
struct output_closer {
  void operator()(AVFormatContext* c) const {
    if (c->pb) avio_closep(&c->pb);
    avformat_free_context(c);
  }
};
using output_ptr = std::unique_ptr<AVFormatContext, output_closer>;

struct stream_slot {
  bool video = false;
  media_type output;
  AVStream* stream = nullptr;
  codec_ptr encoder;
  std::uint64_t samples_written = 0;

  // Video.
  std::uint32_t width = 0, height = 0;
  std::int32_t input_stride = 0;  // of contiguous buffers without a 2-D form; 0: the width
  std::int64_t last_pts = AV_NOPTS_VALUE;

  // Audio: 16-bit interleaved PCM waits here until a whole encoder frame is there.
  std::uint32_t rate = 0, channels = 0;
  std::vector<std::int16_t> pending;
  std::int64_t next_pts = AV_NOPTS_VALUE;  // in samples
  frame_ptr audio_frame;
};

// The file being written and the packet the encoders' output passes through.
struct mp4_muxer {
  output_ptr output;
  packet_ptr packet;
  // Whether the container wants the encoders' headers once, in the track (MP4 does).
  bool global_header() const { return (output->oformat->flags & AVFMT_GLOBALHEADER) != 0; }
  // Hands a frame (nullptr: the end) to the stream's encoder and writes every packet it gives.
  hresult send(stream_slot& slot, const AVFrame* frame);
};

// A picture checked on the caller's side: where its rows are in the buffer.
struct picture_view {
  std::uint8_t* data = nullptr;  // the buffer's start
  std::uint32_t length = 0;
  std::uint8_t* scan0 = nullptr;
  std::int32_t pitch = 0;
};

// H.264: the stream's x264 encoder for an NV12 input of the output type's size, from the codec
// API's settings (bit rate, GOP, rate control, quality versus speed, profile) and the rotation.
hresult open_h264_stream(mp4_muxer& file, stream_slot& slot, const media_type& input, const media_type* parameters);
// One NV12 picture: a 2-D buffer with its pitch, or a contiguous one at the input type's stride;
// the chroma rows follow the luma rows at pitch × height.
hresult check_nv12_picture(const stream_slot& slot, media_buffer& buffer, picture_view* view);
// The picture handed to x264 without a copy, at a time that rises.
hresult write_nv12_picture(mp4_muxer& file, stream_slot& slot, const std::shared_ptr<media_buffer>& buffer,
                           const picture_view& view, std::int64_t time);

// AAC-LC: the stream's encoder for 16-bit PCM at the output type's rate, channels and byte rate.
hresult open_aac_stream(mp4_muxer& file, stream_slot& slot, const media_type& input);
// The PCM of one sample, encoded in the encoder's frames; what is left waits for the next.
hresult write_pcm_sound(mp4_muxer& file, stream_slot& slot, media_buffer& buffer, std::int64_t time);
// At the end: what is left, shorter than a frame, as the last frame.
hresult finish_pcm_sound(mp4_muxer& file, stream_slot& slot);

// A sample waiting for the writer's thread.
struct queued_sample {
  std::uint32_t index = 0;
  std::shared_ptr<media_buffer> buffer;
  std::int64_t time = 0;
  picture_view picture;
};

// The writer's thread: samples queued by the caller, encoded in order by `encode`. A few samples
// wait at most (the caller waits when the encoders fall behind); after a failure the rest is
// dropped and the next push answers with it.
class writer_queue {
 public:
  using encode_function = hresult (*)(void* context, queued_sample& item);
  writer_queue(encode_function encode, void* context) : encode_(encode), context_(context) {}
  ~writer_queue() { stop(true); }
  writer_queue(const writer_queue&) = delete;
  writer_queue& operator=(const writer_queue&) = delete;

  // Starts the thread; false when it could not be started (the caller then encodes itself).
  bool start();
  bool running() const { return running_; }
  // Queues a sample, waiting while the queue is full; the thread's failure instead, once it has
  // one (the thread is then stopped).
  hresult push(queued_sample item);
  // Ends the thread: after it has written everything queued, or (`abandon`) at once, dropping
  // the rest. Returns the thread's failure, if it had one.
  hresult stop(bool abandon);

 private:
  static void* thread_main(void* self);
  void work();

  encode_function encode_;
  void* context_;
  pthread_t thread_{};
  bool running_ = false;
  // What the thread shares with the caller (under `mutex_`).
  std::mutex mutex_;
  std::condition_variable work_;  // a sample queued, or the end
  std::condition_variable room_;  // a sample taken, finished, or a failure
  std::deque<queued_sample> queue_;
  bool busy_ = false;
  bool quit_ = false;
  bool abandon_ = false;
  hresult failure_ = s_ok;
};

}  // namespace vortaline::media
