// The sink writer on FFmpeg's libraries: libavformat's MP4 muxer, H.264 through libx264
// (writer_video_linux.cpp) and AAC-LC through libavcodec's own encoder (writer_sound_linux.cpp).
// It takes the same types and settings as Windows' writer and answers with the HRESULTs Windows
// gives: a format the encoder would not take is refused when the input type is set
// (MF_E_INVALIDMEDIATYPE), as Windows' encoders refuse it there.
//
// As Windows' writer does, the writer encodes and multiplexes on a thread of its own
// (writer_queue_linux.cpp): write_sample checks the sample, queues a reference to its buffer and
// returns, so the caller decodes the next picture while this one is encoded. A failure on the
// writer's thread is answered by the next call. Without that thread (it could not be started)
// the caller's thread encodes.
#include <string>
#include <vector>

#include "media/platform/sink_writer.h"
#include "media/platform/writer_streams_linux.h"

namespace vortaline::media {

std::uint32_t u32_or(const media_type* type, media_key key, std::uint32_t fallback) {
  std::uint32_t v = 0;
  return type && type->get_u32(key, v) == s_ok ? v : fallback;
}

bool subtype_is(const media_type& type, const guid& major, const guid& subtype) {
  guid m, s;
  return type.get_guid(media_key::major_type, m) == s_ok && m == major && type.get_guid(media_key::subtype, s) == s_ok &&
         s == subtype;
}

hresult mp4_muxer::send(stream_slot& slot, const AVFrame* frame) {
  int e = avcodec_send_frame(slot.encoder.get(), frame);
  if (e < 0) return e == AVERROR(ENOMEM) ? e_outofmemory : e_fail;
  for (;;) {
    e = avcodec_receive_packet(slot.encoder.get(), packet.get());
    if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) return s_ok;
    if (e < 0) return e == AVERROR(ENOMEM) ? e_outofmemory : e_fail;
    av_packet_rescale_ts(packet.get(), slot.encoder->time_base, slot.stream->time_base);
    packet->stream_index = slot.stream->index;
    e = av_interleaved_write_frame(output.get(), packet.get());
    if (e < 0) return hresult_from_averror(e);
  }
}

namespace {

class ffmpeg_sink_writer final : public sink_writer {
 public:
  explicit ffmpeg_sink_writer(mp4_muxer file) : file_(std::move(file)) {}
  ~ffmpeg_sink_writer() override { queue_.stop(true); }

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
    slot.stream = avformat_new_stream(file_.output.get(), nullptr);
    if (!slot.stream) return e_outofmemory;
    slots_.push_back(std::move(slot));
    *index = static_cast<std::uint32_t>(slots_.size() - 1);
    return s_ok;
  }

  hresult set_input_media_type(std::uint32_t index, const media_type& input, const media_type* parameters) override {
    if (index >= slots_.size()) return mf_e_invalidstreamnumber;
    if (phase_ != phase::setting_up) return mf_e_invalidrequest;
    stream_slot& slot = slots_[index];
    return slot.video ? open_h264_stream(file_, slot, input, parameters) : open_aac_stream(file_, slot, input);
  }

  hresult begin_writing() override {
    if (phase_ != phase::setting_up || slots_.empty()) return mf_e_invalidrequest;
    for (const stream_slot& slot : slots_)
      if (!slot.encoder) return mf_e_transform_type_not_set;
    int e = avformat_write_header(file_.output.get(), nullptr);
    if (e < 0) return fail(hresult_from_averror(e));
    phase_ = phase::writing;
    queue_.start();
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
      hr = check_nv12_picture(slot, *item.buffer, &item.picture);
      if (failed(hr)) return fail(hr);
    }
    item.index = index;
    item.time = time;
    if (!queue_.running()) hr = encode(item);
    else hr = queue_.push(std::move(item));
    return failed(hr) ? fail(hr) : s_ok;
  }

  // Nothing to pass on: an MP4 track has no gaps of its own, and the next sample's time places it.
  hresult send_stream_tick(std::uint32_t index, std::int64_t) override {
    if (index >= slots_.size()) return mf_e_invalidstreamnumber;
    return phase_ == phase::writing ? s_ok : mf_e_invalidrequest;
  }

  hresult finalize() override {
    if (phase_ != phase::writing) return phase_ == phase::failed ? failure_ : mf_e_invalidrequest;
    if (hresult hr = queue_.stop(false); failed(hr)) return fail(hr);
    for (stream_slot& slot : slots_) {
      if (!slot.video) {
        if (hresult hr = finish_pcm_sound(file_, slot); failed(hr)) return fail(hr);
      }
      if (hresult hr = file_.send(slot, nullptr); failed(hr)) return fail(hr);
    }
    int e = av_write_trailer(file_.output.get());
    if (e < 0) return fail(hresult_from_averror(e));
    e = avio_closep(&file_.output->pb);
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
    hresult hr = slot.video ? write_nv12_picture(file_, slot, item.buffer, item.picture, item.time)
                            : write_pcm_sound(file_, slot, *item.buffer, item.time);
    item.buffer.reset();
    if (!failed(hr)) ++slot.samples_written;
    return hr;
  }

  static hresult encode_queued(void* self, queued_sample& item) {
    return static_cast<ffmpeg_sink_writer*>(self)->encode(item);
  }

  mp4_muxer file_;
  std::vector<stream_slot> slots_;
  phase phase_ = phase::setting_up;
  hresult failure_ = s_ok;
  // Declared last, so that its thread has ended before anything it uses goes.
  writer_queue queue_{&ffmpeg_sink_writer::encode_queued, this};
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
  *writer = std::make_unique<ffmpeg_sink_writer>(mp4_muxer{std::move(output), std::move(packet)});
  *failed_step = sink_writer_step::none;
  return s_ok;
}

}  // namespace vortaline::media
