// The sink writer on FFmpeg's libraries: libavformat's MP4 muxer, H.264 through libx264 and AAC-LC
// through libavcodec's own encoder. It takes the same types and settings as Windows' writer and
// answers with the HRESULTs Windows gives: a format the encoder would not take is refused when
// the input type is set (MF_E_INVALIDMEDIATYPE), as Windows' encoders refuse it there.
//
// H.264 is constant bit rate in the strict sense: the rate limits equal the mean, a one-second
// buffer, and x264's HRD signalling with filler data, so the bit rate holds over any stretch of
// the file. Key frames come exactly every GOP frames (no scene-cut key frames). Pictures are
// handed to x264 without a copy: the frame refers to the sample's own buffer, which x264 copies
// into its lookahead. The rotation goes into the track header's matrix, no pixel is turned.
//
// As Windows' writer does, the writer encodes and multiplexes on a thread of its own:
// write_sample checks the sample, queues a reference to its buffer and returns, so the caller
// decodes the next picture while this one is encoded. A few samples wait at most (the caller
// waits when the encoders fall behind); a failure on the writer's thread is answered by the next
// call. Without that thread (it could not be started) the caller's thread encodes.
extern "C" {
#include <libavutil/display.h>
#include <libavutil/opt.h>
}

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "media/platform/ffmpeg_owners_linux.h"
#include "media/platform/sink_writer.h"

namespace vortaline::media {
namespace {

// The video track's clock: fine enough for any frame rate and variable frame times.
constexpr AVRational video_clock{1, 90000};
constexpr std::uint32_t largest_side = 16384;
// Samples queued for the writer's thread: enough to smooth the encoders' uneven pace, few enough
// that the pictures held stay a small part of what x264 holds itself.
constexpr std::size_t queue_limit = 6;

// What the AAC encoder accepts, as Windows' AAC encoder does.
constexpr std::uint32_t aac_rates[] = {44100, 48000};
constexpr std::uint32_t aac_byte_rates[] = {12000, 16000, 20000, 24000};

// Windows' codec API values.
constexpr std::uint32_t rate_control_cbr = 0;
constexpr std::uint32_t h264_profile_baseline = 66, h264_profile_main = 77, h264_profile_high = 100;

std::uint32_t u32_or(const media_type* type, media_key key, std::uint32_t fallback) {
  std::uint32_t v = 0;
  return type && type->get_u32(key, v) == s_ok ? v : fallback;
}

bool subtype_is(const media_type& type, const guid& major, const guid& subtype) {
  guid m, s;
  return type.get_guid(media_key::major_type, m) == s_ok && m == major && type.get_guid(media_key::subtype, s) == s_ok &&
         s == subtype;
}

// x264's preset for the codec API's quality-versus-speed value (50 unless set).
const char* x264_preset(std::uint32_t quality_vs_speed) {
  if (quality_vs_speed <= 33) return "superfast";
  if (quality_vs_speed <= 66) return "veryfast";
  if (quality_vs_speed <= 90) return "fast";
  return "medium";
}

const char* x264_profile(std::uint32_t profile) {
  switch (profile) {
    case h264_profile_baseline: return "baseline";
    case h264_profile_high: return "high";
    default: return "main";
  }
}

// The writer's file: the muxer's context and the file it writes, closed together.
struct output_closer {
  void operator()(AVFormatContext* c) const {
    if (c->pb) avio_closep(&c->pb);
    avformat_free_context(c);
  }
};
using output_ptr = std::unique_ptr<AVFormatContext, output_closer>;

// Keeps a sample's buffer alive while FFmpeg holds the frame that points into it.
void release_held_buffer(void* opaque, std::uint8_t*) { delete static_cast<std::shared_ptr<media_buffer>*>(opaque); }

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

// A picture checked on the caller's side: where its rows are in the buffer.
struct picture_view {
  std::uint8_t* data = nullptr;  // the buffer's start
  std::uint32_t length = 0;
  std::uint8_t* scan0 = nullptr;
  std::int32_t pitch = 0;
};

// A sample waiting for the writer's thread.
struct queued_sample {
  std::uint32_t index = 0;
  std::shared_ptr<media_buffer> buffer;
  std::int64_t time = 0;
  picture_view picture;
};

class ffmpeg_sink_writer final : public sink_writer {
 public:
  ffmpeg_sink_writer(output_ptr output, packet_ptr packet) : output_(std::move(output)), packet_(std::move(packet)) {}
  ~ffmpeg_sink_writer() override { stop_worker(true); }

  hresult add_stream(const media_type& type, std::uint32_t* index) override {
    if (!index) return e_pointer;
    if (phase_ != phase::setting_up) return mf_e_invalidrequest;
    stream_slot slot;
    if (subtype_is(type, media_guids::major_video, media_guids::video_h264)) {
      picture_size size;
      rational rate;
      if (type.get_frame_size(size) != s_ok || type.get_rational(media_key::frame_rate, rate) != s_ok)
        return mf_e_invalidmediatype;
      slot.video = true;
      slot.width = size.width;
      slot.height = size.height;
      std::uint32_t rotation = u32_or(&type, media_key::video_rotation, 0);
      if (slot.width == 0 || slot.height == 0 || slot.width > largest_side || slot.height > largest_side ||
          rate.num == 0 || rate.den == 0 || rotation % 90 != 0 || rotation >= 360)
        return mf_e_invalidmediatype;
    } else if (subtype_is(type, media_guids::major_audio, media_guids::audio_aac)) {
      slot.rate = u32_or(&type, media_key::audio_samples_per_second, 0);
      slot.channels = u32_or(&type, media_key::audio_channels, 0);
      // The MPEG-4 container takes raw AAC only.
      if (slot.rate == 0 || slot.channels == 0 || u32_or(&type, media_key::aac_payload_type, 0) != 0)
        return mf_e_invalidmediatype;
    } else {
      return mf_e_invalidmediatype;
    }
    slot.output = type;
    slot.stream = avformat_new_stream(output_.get(), nullptr);
    if (!slot.stream) return e_outofmemory;
    slots_.push_back(std::move(slot));
    *index = static_cast<std::uint32_t>(slots_.size() - 1);
    return s_ok;
  }

  hresult set_input_media_type(std::uint32_t index, const media_type& input, const media_type* parameters) override {
    if (index >= slots_.size()) return mf_e_invalidstreamnumber;
    if (phase_ != phase::setting_up) return mf_e_invalidrequest;
    stream_slot& slot = slots_[index];
    return slot.video ? open_video(slot, input, parameters) : open_audio(slot, input);
  }

  hresult begin_writing() override {
    if (phase_ != phase::setting_up || slots_.empty()) return mf_e_invalidrequest;
    for (const stream_slot& slot : slots_)
      if (!slot.encoder) return mf_e_transform_type_not_set;
    int e = avformat_write_header(output_.get(), nullptr);
    if (e < 0) return fail(hresult_from_averror(e));
    phase_ = phase::writing;
    worker_running_ = pthread_create(&worker_, nullptr, &ffmpeg_sink_writer::worker_main, this) == 0;
    return s_ok;
  }

  hresult write_sample(std::uint32_t index, media_sample& sample) override {
    if (index >= slots_.size()) return mf_e_invalidstreamnumber;
    if (phase_ != phase::writing) return phase_ == phase::failed ? failure_ : mf_e_invalidrequest;
    stream_slot& slot = slots_[index];
    std::int64_t time = 0;
    if (failed(sample.sample_time(&time))) return mf_e_invalidrequest;  // Windows' writer wants a time on every sample
    queued_sample item;
    hresult hr = sample.contiguous_buffer(&item.buffer);
    if (failed(hr)) return hr;
    if (!item.buffer) return e_pointer;
    if (slot.video) {
      hr = check_picture(slot, *item.buffer, &item.picture);
      if (failed(hr)) return fail(hr);
    }
    item.index = index;
    item.time = time;
    if (!worker_running_) {
      hr = encode(item);
      return failed(hr) ? fail(hr) : s_ok;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] { return queue_.size() < queue_limit || failed(worker_failure_); });
    if (failed(worker_failure_)) {
      hr = worker_failure_;
      lock.unlock();
      stop_worker(false);
      return fail(hr);
    }
    queue_.push_back(std::move(item));
    lock.unlock();
    work_.notify_one();
    return s_ok;
  }

  // Nothing to pass on: an MP4 track has no gaps of its own, and the next sample's time places it.
  hresult send_stream_tick(std::uint32_t index, std::int64_t) override {
    if (index >= slots_.size()) return mf_e_invalidstreamnumber;
    return phase_ == phase::writing ? s_ok : mf_e_invalidrequest;
  }

  hresult finalize() override {
    if (phase_ != phase::writing) return phase_ == phase::failed ? failure_ : mf_e_invalidrequest;
    if (hresult hr = stop_worker(false); failed(hr)) return fail(hr);
    for (stream_slot& slot : slots_) {
      if (!slot.video && !slot.pending.empty()) {
        if (hresult hr = encode_sound_frame(slot, slot.pending.size() / slot.channels); failed(hr)) return fail(hr);
      }
      if (hresult hr = send_to_encoder(slot, nullptr); failed(hr)) return fail(hr);
    }
    int e = av_write_trailer(output_.get());
    if (e < 0) return fail(hresult_from_averror(e));
    e = avio_closep(&output_->pb);
    if (e < 0) return fail(hresult_from_averror(e));
    phase_ = phase::finished;
    for (const stream_slot& slot : slots_)
      if (slot.samples_written == 0) return mf_e_sink_no_samples_processed;
    return s_ok;
  }

 private:
  enum class phase { setting_up, writing, finished, failed };

  // A failure while writing ends the writer: later calls answer with the same HRESULT.
  hresult fail(hresult hr) {
    phase_ = phase::failed;
    failure_ = hr;
    return hr;
  }

  // One queued sample encoded (and what the encoder gives written to the file).
  hresult encode(queued_sample& item) {
    stream_slot& slot = slots_[item.index];
    hresult hr = slot.video ? write_picture(slot, item.buffer, item.picture, item.time)
                            : write_sound(slot, *item.buffer, item.time);
    item.buffer.reset();
    if (!failed(hr)) ++slot.samples_written;
    return hr;
  }

  static void* worker_main(void* self) {
    static_cast<ffmpeg_sink_writer*>(self)->work();
    return nullptr;
  }

  // The writer's thread: the queue in order until it is told to stop; after a failure the rest
  // is dropped.
  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait(lock, [&] { return quit_ || !queue_.empty(); });
      if (queue_.empty() || abandon_) break;
      queued_sample item = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      lock.unlock();
      room_.notify_one();
      hresult hr = encode(item);
      lock.lock();
      busy_ = false;
      if (failed(hr)) {
        worker_failure_ = hr;
        queue_.clear();
      }
      room_.notify_all();
    }
    queue_.clear();
  }

  // Ends the writer's thread: after it has written everything queued, or (`abandon`) at once,
  // dropping the rest. Returns the thread's failure, if it had one.
  hresult stop_worker(bool abandon) {
    if (!worker_running_) return s_ok;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!abandon) room_.wait(lock, [&] { return (queue_.empty() && !busy_) || failed(worker_failure_); });
      quit_ = true;
      abandon_ = abandon;
    }
    work_.notify_one();
    pthread_join(worker_, nullptr);
    worker_running_ = false;
    return worker_failure_;
  }

  hresult open_video(stream_slot& slot, const media_type& input, const media_type* parameters) {
    picture_size size;
    if (!subtype_is(input, media_guids::major_video, media_guids::video_nv12) || input.get_frame_size(size) != s_ok ||
        size.width != slot.width || size.height != slot.height || slot.width % 2 != 0 || slot.height % 2 != 0)
      return mf_e_invalidmediatype;
    const media_type& out = slot.output;
    std::uint32_t bitrate = u32_or(parameters, media_key::mean_bit_rate, u32_or(&out, media_key::avg_bitrate, 0));
    if (bitrate == 0) return mf_e_invalidmediatype;
    rational rate, aspect;
    out.get_rational(media_key::frame_rate, rate);
    AVRational frame_rate{static_cast<int>(rate.num), static_cast<int>(rate.den)};
    if (frame_rate.num <= 0 || frame_rate.den <= 0) return mf_e_invalidmediatype;
    std::uint32_t rounded = static_cast<std::uint32_t>((static_cast<std::uint64_t>(frame_rate.num) + frame_rate.den / 2) /
                                                       static_cast<std::uint64_t>(frame_rate.den));
    std::uint32_t gop = u32_or(parameters, media_key::gop_size, 0);
    if (gop == 0) gop = rounded ? rounded * 2 : 60;

    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) return mf_e_topo_codec_not_found;
    codec_ptr encoder(avcodec_alloc_context3(codec));
    if (!encoder) return e_outofmemory;
    AVCodecContext* c = encoder.get();
    c->width = static_cast<int>(slot.width);
    c->height = static_cast<int>(slot.height);
    c->pix_fmt = AV_PIX_FMT_NV12;
    c->time_base = video_clock;
    c->framerate = frame_rate;
    if (out.get_rational(media_key::pixel_aspect_ratio, aspect) == s_ok && aspect.num && aspect.den)
      c->sample_aspect_ratio = AVRational{static_cast<int>(aspect.num), static_cast<int>(aspect.den)};
    c->gop_size = static_cast<int>(gop);
    c->keyint_min = static_cast<int>(gop);
    c->bit_rate = bitrate;
    c->thread_count = 0;  // x264 picks its frame threads from the processors
    std::string params = "scenecut=0";
    if (u32_or(parameters, media_key::rate_control_mode, rate_control_cbr) == rate_control_cbr) {
      c->rc_min_rate = c->rc_max_rate = bitrate;
      c->rc_buffer_size = static_cast<int>(bitrate);
      av_opt_set(c->priv_data, "nal-hrd", "cbr", 0);
      params += ":force-cfr=1";
    }
    av_opt_set(c->priv_data, "preset", x264_preset(u32_or(parameters, media_key::quality_vs_speed, 50)), 0);
    av_opt_set(c->priv_data, "profile", x264_profile(u32_or(&out, media_key::mpeg2_profile, h264_profile_main)), 0);
    av_opt_set(c->priv_data, "x264-params", params.c_str(), 0);
    if (output_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int e = avcodec_open2(c, codec, nullptr);
    if (e == AVERROR(ENOMEM)) return e_outofmemory;
    if (e < 0) return mf_e_invalidmediatype;
    if ((e = avcodec_parameters_from_context(slot.stream->codecpar, c)) < 0) return hresult_from_averror(e);
    slot.stream->time_base = video_clock;
    slot.stream->avg_frame_rate = frame_rate;
    slot.stream->sample_aspect_ratio = c->sample_aspect_ratio;
    // The rotation of either type, as Windows' writer takes it from the stream's types.
    std::uint32_t rotation = u32_or(&out, media_key::video_rotation, u32_or(&input, media_key::video_rotation, 0));
    if (rotation % 90 != 0 || rotation >= 360) return mf_e_invalidmediatype;
    if (rotation != 0) {
      auto* matrix = reinterpret_cast<std::int32_t*>(
          av_stream_new_side_data(slot.stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t)));
      if (!matrix) return e_outofmemory;
      // Clockwise degrees here give the matrix a phone writes for the same turn.
      av_display_rotation_set(matrix, static_cast<double>(rotation));
    }
    std::uint32_t stride = u32_or(&input, media_key::default_stride, 0);
    slot.input_stride = static_cast<std::int32_t>(stride);
    slot.encoder = std::move(encoder);
    return s_ok;
  }

  hresult open_audio(stream_slot& slot, const media_type& input) {
    const media_type& out = slot.output;
    std::uint32_t byte_rate = u32_or(&out, media_key::audio_avg_bytes_per_second, 0);
    bool known_rate = std::find(std::begin(aac_rates), std::end(aac_rates), slot.rate) != std::end(aac_rates);
    bool known_byte_rate =
        std::find(std::begin(aac_byte_rates), std::end(aac_byte_rates), byte_rate) != std::end(aac_byte_rates);
    if (!known_rate || !known_byte_rate || slot.channels > 2) return mf_e_invalidmediatype;
    if (!subtype_is(input, media_guids::major_audio, media_guids::audio_pcm) ||
        u32_or(&input, media_key::audio_bits_per_sample, 0) != 16 ||
        u32_or(&input, media_key::audio_samples_per_second, 0) != slot.rate ||
        u32_or(&input, media_key::audio_channels, 0) != slot.channels)
      return mf_e_invalidmediatype;
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (!codec) return mf_e_topo_codec_not_found;
    codec_ptr encoder(avcodec_alloc_context3(codec));
    if (!encoder) return e_outofmemory;
    AVCodecContext* c = encoder.get();
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = static_cast<int>(slot.rate);
    av_channel_layout_default(&c->ch_layout, static_cast<int>(slot.channels));
    c->bit_rate = static_cast<std::int64_t>(byte_rate) * 8;
    c->profile = FF_PROFILE_AAC_LOW;
    c->time_base = AVRational{1, static_cast<int>(slot.rate)};
    if (output_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int e = avcodec_open2(c, codec, nullptr);
    if (e == AVERROR(ENOMEM)) return e_outofmemory;
    if (e < 0) return mf_e_invalidmediatype;
    if ((e = avcodec_parameters_from_context(slot.stream->codecpar, c)) < 0) return hresult_from_averror(e);
    slot.stream->time_base = c->time_base;
    frame_ptr frame(av_frame_alloc());
    if (!frame) return e_outofmemory;
    frame->format = c->sample_fmt;
    frame->nb_samples = c->frame_size;
    frame->sample_rate = c->sample_rate;
    if (av_channel_layout_copy(&frame->ch_layout, &c->ch_layout) < 0 || av_frame_get_buffer(frame.get(), 0) < 0)
      return e_outofmemory;
    slot.audio_frame = std::move(frame);
    slot.encoder = std::move(encoder);
    return s_ok;
  }

  // One NV12 picture: a 2-D buffer with its pitch, or a contiguous one at the input type's stride;
  // the chroma rows follow the luma rows at pitch × height.
  static hresult check_picture(const stream_slot& slot, media_buffer& buffer, picture_view* view) {
    std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    hresult hr = buffer.lock(&data, nullptr, &length);
    if (failed(hr)) return hr;
    buffer.unlock();
    std::int32_t pitch = 0;
    std::uint8_t* scan0 = nullptr;
    if (buffer.lock_2d(&scan0, &pitch) == s_ok) {
      buffer.unlock_2d();
    } else {
      scan0 = data;
      pitch = slot.input_stride > 0 ? slot.input_stride : static_cast<std::int32_t>(slot.width);
    }
    if (pitch < static_cast<std::int32_t>(slot.width) || scan0 < data) return e_invalidarg;
    const std::uint64_t rows = slot.height + slot.height / 2;
    const std::uint64_t needed = static_cast<std::uint64_t>(pitch) * (rows - 1) + slot.width;
    if (static_cast<std::uint64_t>(scan0 - data) + needed > length) return mf_e_buffertoosmall;
    *view = picture_view{data, length, scan0, pitch};
    return s_ok;
  }

  hresult write_picture(stream_slot& slot, const std::shared_ptr<media_buffer>& buffer, const picture_view& view,
                        std::int64_t time) {
    frame_ptr frame(av_frame_alloc());
    if (!frame) return e_outofmemory;
    auto* held = new (std::nothrow) std::shared_ptr<media_buffer>(buffer);
    if (!held) return e_outofmemory;
    frame->buf[0] = av_buffer_create(view.data, view.length, release_held_buffer, held, AV_BUFFER_FLAG_READONLY);
    if (!frame->buf[0]) {
      delete held;
      return e_outofmemory;
    }
    frame->format = AV_PIX_FMT_NV12;
    frame->width = static_cast<int>(slot.width);
    frame->height = static_cast<int>(slot.height);
    frame->data[0] = view.scan0;
    frame->data[1] = view.scan0 + static_cast<std::ptrdiff_t>(view.pitch) * slot.height;
    frame->linesize[0] = frame->linesize[1] = view.pitch;
    // Times must rise for the muxer; a sample stamped at or before the last one moves one tick on.
    std::int64_t pts = av_rescale_q(time, hundred_ns, video_clock);
    if (slot.last_pts != AV_NOPTS_VALUE && pts <= slot.last_pts) pts = slot.last_pts + 1;
    slot.last_pts = pts;
    frame->pts = pts;
    return send_to_encoder(slot, frame.get());
  }

  // Sound is encoded in the encoder's frames of 1024 samples; the track runs on from the first
  // sample's time without gaps, counted in samples.
  hresult write_sound(stream_slot& slot, media_buffer& buffer, std::int64_t time) {
    std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    hresult hr = buffer.lock(&data, nullptr, &length);
    if (failed(hr)) return hr;
    const std::size_t values = length / 2 / slot.channels * slot.channels;
    std::size_t old = slot.pending.size();
    slot.pending.resize(old + values);
    if (values) std::memcpy(slot.pending.data() + old, data, values * 2);
    buffer.unlock();
    if (slot.next_pts == AV_NOPTS_VALUE)
      slot.next_pts = av_rescale_q(time, hundred_ns, AVRational{1, static_cast<int>(slot.rate)});
    const std::size_t frame_values = static_cast<std::size_t>(slot.encoder->frame_size) * slot.channels;
    std::size_t used = 0;
    while (slot.pending.size() - used >= frame_values) {
      hr = encode_sound_frame(slot, static_cast<std::size_t>(slot.encoder->frame_size), used);
      if (failed(hr)) return hr;
      used += frame_values;
    }
    slot.pending.erase(slot.pending.begin(), slot.pending.begin() + static_cast<std::ptrdiff_t>(used));
    return s_ok;
  }

  // `count` samples from `pending` at `from` (in values), to float planes.
  hresult encode_sound_frame(stream_slot& slot, std::size_t count, std::size_t from = 0) {
    AVFrame* f = slot.audio_frame.get();
    f->nb_samples = slot.encoder->frame_size;  // the size a reallocation makes
    if (av_frame_make_writable(f) < 0) return e_outofmemory;
    f->nb_samples = static_cast<int>(count);
    const std::int16_t* in = slot.pending.data() + from;
    for (std::uint32_t ch = 0; ch < slot.channels; ++ch) {
      auto* plane = reinterpret_cast<float*>(f->data[ch]);
      for (std::size_t i = 0; i < count; ++i) plane[i] = static_cast<float>(in[i * slot.channels + ch]) * (1.0f / 32768.0f);
    }
    f->pts = slot.next_pts;
    slot.next_pts += static_cast<std::int64_t>(count);
    return send_to_encoder(slot, f);
  }

  // Hands a frame (nullptr: the end) to the stream's encoder and writes every packet it gives.
  hresult send_to_encoder(stream_slot& slot, const AVFrame* frame) {
    int e = avcodec_send_frame(slot.encoder.get(), frame);
    if (e < 0) return e == AVERROR(ENOMEM) ? e_outofmemory : e_fail;
    for (;;) {
      e = avcodec_receive_packet(slot.encoder.get(), packet_.get());
      if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) return s_ok;
      if (e < 0) return e == AVERROR(ENOMEM) ? e_outofmemory : e_fail;
      av_packet_rescale_ts(packet_.get(), slot.encoder->time_base, slot.stream->time_base);
      packet_->stream_index = slot.stream->index;
      e = av_interleaved_write_frame(output_.get(), packet_.get());
      if (e < 0) return hresult_from_averror(e);
    }
  }

  output_ptr output_;
  packet_ptr packet_;
  std::vector<stream_slot> slots_;
  phase phase_ = phase::setting_up;
  hresult failure_ = s_ok;

  // The writer's thread and what it shares with the caller (under `mutex_`).
  pthread_t worker_{};
  bool worker_running_ = false;
  std::mutex mutex_;
  std::condition_variable work_;  // a sample queued, or the end
  std::condition_variable room_;  // a sample taken, finished, or a failure
  std::deque<queued_sample> queue_;
  bool busy_ = false;
  bool quit_ = false;
  bool abandon_ = false;
  hresult worker_failure_ = s_ok;
};

}  // namespace

hresult create_sink_writer(const os_string& path, const sink_writer_options& options, std::unique_ptr<sink_writer>* writer,
                           sink_writer_step* failed_step) {
  sink_writer_step ignored;
  if (!failed_step) failed_step = &ignored;
  *failed_step = sink_writer_step::writer;
  if (!writer) return e_pointer;
  writer->reset();
  // Without the container named, the file name's extension picks it, as on Windows.
  const char* container = options.mpeg4_container ? "mp4" : nullptr;
  AVFormatContext* raw = nullptr;
  int e = avformat_alloc_output_context2(&raw, nullptr, container, container ? nullptr : path.c_str());
  if (e < 0 || !raw) return e == AVERROR(ENOMEM) ? e_outofmemory : mf_e_unsupported_byte_stream_type;
  output_ptr output(raw);
  // A local file only: a name is never taken for a network address or another protocol.
  std::string url = "file:" + path;
  e = avio_open(&output->pb, url.c_str(), AVIO_FLAG_WRITE);
  if (e < 0) {
    // A missing folder is "path not found" on Windows.
    return e == AVERROR(ENOENT) ? e_path_not_found : hresult_from_averror(e);
  }
  packet_ptr packet(av_packet_alloc());
  if (!packet) return e_outofmemory;
  *writer = std::make_unique<ffmpeg_sink_writer>(std::move(output), std::move(packet));
  *failed_step = sink_writer_step::none;
  return s_ok;
}

}  // namespace vortaline::media
