// The source reader on FFmpeg's libraries. It describes streams with the media types Windows
// reports for them, and decodes to the types a caller asks for the way Windows' reader does with
// its video processing on: NV12 or RGB32 at any size (reader_pictures_linux.cpp), 16-bit or float
// PCM at any rate and channel count (reader_sound_linux.cpp). A stream whose type was not set
// delivers its compressed packets, as Windows' reader does before SetCurrentMediaType. This file
// reads the file's packets stream by stream, seeks and runs the decoders.
//
// Samples hold references to the decoder's or the converter's buffers; nothing is copied on the
// way out. Video decoders run in libavcodec's own frame threads, the scaler in its slice threads.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
}

#include <cmath>
#include <cstring>

#include "media/platform/codec_map_linux.h"
#include "media/platform/reader_streams_linux.h"

namespace vortaline::media {
namespace {

constexpr int damaged_frames_limit = 1000;

// Degrees clockwise, as the MP4 matrix of a phone's portrait video reads (90).
std::uint32_t stream_rotation(const AVStream* stream) {
  const std::uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
  if (!matrix) return 0;
  // A mirrored matrix is not a rotation: Windows reports none for it.
  const std::int32_t* m = reinterpret_cast<const std::int32_t*>(matrix);
  if (static_cast<double>(m[0]) * m[4] - static_cast<double>(m[1]) * m[3] < 0) return 0;
  double counter_clockwise = av_display_rotation_get(m);
  if (std::isnan(counter_clockwise)) return 0;
  long degrees = std::lround(-counter_clockwise);
  degrees = ((degrees % 360) + 360) % 360;
  return static_cast<std::uint32_t>(degrees);
}

// Language tags as Windows' sources give them: two letters where the language has them.
const char* two_letter_language(const char* tag) {
  static const char* const table[][2] = {
      {"eng", "en"}, {"por", "pt"}, {"spa", "es"}, {"fra", "fr"}, {"fre", "fr"}, {"deu", "de"}, {"ger", "de"},
      {"ita", "it"}, {"nld", "nl"}, {"dut", "nl"}, {"jpn", "ja"}, {"zho", "zh"}, {"chi", "zh"}, {"kor", "ko"},
      {"rus", "ru"}, {"ara", "ar"}, {"hin", "hi"}, {"pol", "pl"}, {"tur", "tr"}, {"swe", "sv"}, {"nor", "no"},
      {"dan", "da"}, {"fin", "fi"}, {"ces", "cs"}, {"cze", "cs"}, {"ell", "el"}, {"gre", "el"}, {"heb", "he"},
      {"hun", "hu"}, {"ukr", "uk"}, {"ron", "ro"}, {"rum", "ro"}, {"cat", "ca"}, {"glg", "gl"}, {"eus", "eu"},
      {"baq", "eu"}, {"vie", "vi"}, {"tha", "th"}, {"ind", "id"}, {"msa", "ms"}, {"may", "ms"},
  };
  for (const auto& row : table)
    if (std::strcmp(row[0], tag) == 0) return row[1];
  return tag;
}

// One buffer of a sample: a reference to FFmpeg's memory (a packet, a decoded frame or a
// converted picture), released with the sample.
class shared_buffer final : public media_buffer {
 public:
  shared_buffer(buffer_ptr owner, std::uint8_t* data, std::uint32_t length, std::int32_t pitch)
      : owner_(std::move(owner)), data_(data), capacity_(length), length_(length), pitch_(pitch) {}
  hresult lock(std::uint8_t** data, std::uint32_t* max_length, std::uint32_t* current_length) override {
    if (!data) return e_pointer;
    *data = data_;
    if (max_length) *max_length = capacity_;
    if (current_length) *current_length = length_;
    return s_ok;
  }
  hresult unlock() override { return s_ok; }
  // Pictures have a 2-D form: scan line 0 and the pitch; packets and sound do not.
  hresult lock_2d(std::uint8_t** scan0, std::int32_t* pitch) override {
    if (pitch_ == 0) return e_nointerface;
    if (!scan0 || !pitch) return e_pointer;
    *scan0 = data_;
    *pitch = pitch_;
    return s_ok;
  }
  hresult unlock_2d() override { return pitch_ == 0 ? e_nointerface : s_ok; }
  hresult lock_2d_size(std::uint8_t** scan0, std::int32_t* pitch, std::uint8_t** start, std::uint32_t* length) override {
    if (hresult hr = lock_2d(scan0, pitch); failed(hr)) return hr;
    if (start) *start = data_;
    if (length) *length = capacity_;
    return s_ok;
  }
  hresult set_current_length(std::uint32_t length) override {
    if (length > capacity_) return e_invalidarg;
    length_ = length;
    return s_ok;
  }
  std::uint32_t current_length() const override { return length_; }

 private:
  buffer_ptr owner_;
  std::uint8_t* data_;
  std::uint32_t capacity_;
  std::uint32_t length_;
  std::int32_t pitch_;
};

// The file demultiplexed and its streams probed.
hresult open_format(const std::string& url, format_ptr* format) {
  AVFormatContext* raw = nullptr;
  dictionary settings;
  // Only local files: a name is never taken for a network address or another protocol.
  av_dict_set(&settings.d, "protocol_whitelist", "file", 0);
  // A failure that is not one of the file's (a demuxer's bare -1) is data it could not parse.
  auto refused = [](int e) {
    hresult hr = hresult_from_averror(e);
    return hr == e_fail ? mf_e_unsupported_byte_stream_type : hr;
  };
  int e = avformat_open_input(&raw, url.c_str(), nullptr, &settings.d);
  if (e < 0) return refused(e);
  format_ptr opened(raw);
  e = avformat_find_stream_info(opened.get(), nullptr);
  if (e < 0) return refused(e);
  *format = std::move(opened);
  return s_ok;
}

// How often a seek that landed past its target is made again from further back, and the extra
// step back each time (100-ns units).
constexpr int late_landing_retries = 4;
constexpr std::int64_t late_landing_step = 10000000;

class ffmpeg_source_reader final : public source_reader {
 public:
  ffmpeg_source_reader(format_ptr format, std::string url, bool video_processing)
      : format_(std::move(format)), url_(std::move(url)), video_processing_(video_processing),
        frame_(av_frame_alloc()) {
    streams_.resize(format_->nb_streams);
    for (unsigned i = 0; i < format_->nb_streams; ++i) streams_[i].stream = format_->streams[i];
    if (format_->start_time != AV_NOPTS_VALUE) start_ = av_rescale_q(format_->start_time, AV_TIME_BASE_Q, hundred_ns);
  }

  bool ready() const { return frame_ && scale_in_ && scale_out_; }

  hresult native_media_type(std::uint32_t stream, std::uint32_t type_index, media_type* type) override {
    const AVStream* s = find_stream(stream);
    if (!s) return mf_e_invalidstreamnumber;
    if (type_index > 0) return mf_e_no_more_types;
    describe(s, type);
    return s_ok;
  }

  hresult current_media_type(std::uint32_t stream, media_type* type) override {
    stream_state* st = state(stream);
    if (!st) return mf_e_invalidstreamnumber;
    if (st->kind == output_kind::native) {
      describe(st->stream, type);
    } else {
      *type = st->current;
    }
    return s_ok;
  }

  hresult set_current_media_type(std::uint32_t stream, const media_type& type) override {
    stream_state* st = state(stream);
    if (!st) return mf_e_invalidstreamnumber;
    const AVCodecParameters* p = st->stream->codecpar;
    guid major, subtype;
    if (type.get_guid(media_key::major_type, major) != s_ok || type.get_guid(media_key::subtype, subtype) != s_ok)
      return mf_e_invalidmediatype;
    bool video = p->codec_type == AVMEDIA_TYPE_VIDEO;
    bool audio = p->codec_type == AVMEDIA_TYPE_AUDIO;
    if (!(video && major == media_guids::major_video) && !(audio && major == media_guids::major_audio))
      return mf_e_invalidmediatype;
    bool decoded_subtype = subtype == media_guids::audio_pcm || subtype == media_guids::audio_float ||
                           subtype == media_guids::video_nv12 || subtype == media_guids::video_rgb32;
    if (!decoded_subtype && subtype == subtype_for_codec(p->codec_id, p->codec_tag)) {
      st->kind = output_kind::native;
      return s_ok;
    }
    if (hresult hr = open_decoder(*st); failed(hr)) return hr;
    return video ? set_picture_type(*st, subtype, type, video_processing_) : set_sound_type(*st, subtype, type);
  }

  hresult set_stream_selection(std::uint32_t stream, bool selected) override {
    if (stream == reader_all_streams) {
      for (auto& st : streams_) select(st, selected);
      return s_ok;
    }
    stream_state* st = state(stream);
    if (!st) return mf_e_invalidstreamnumber;
    select(*st, selected);
    return s_ok;
  }

  hresult read_sample(std::uint32_t stream, std::uint32_t* actual_stream, std::uint32_t* flags, std::int64_t* timestamp,
                      std::unique_ptr<media_sample>* sample) override {
    sample->reset();
    std::uint32_t ignored_stream = 0, ignored_flags = 0;
    std::int64_t ignored_time = 0;
    if (!actual_stream) actual_stream = &ignored_stream;
    if (!flags) flags = &ignored_flags;
    if (!timestamp) timestamp = &ignored_time;
    *flags = 0;
    *timestamp = 0;
    std::uint32_t index;
    if (stream == reader_any_stream) {
      if (!pick_any_stream(&index)) return mf_e_invalidrequest;
    } else {
      stream_state* st = state(stream);
      if (!st) return mf_e_invalidstreamnumber;
      index = static_cast<std::uint32_t>(st - streams_.data());
    }
    stream_state& st = streams_[index];
    *actual_stream = index;
    if (!st.selected) return mf_e_invalidrequest;
    return st.kind == output_kind::native ? next_packet(st, flags, timestamp, sample)
                                          : next_decoded(st, flags, timestamp, sample);
  }

  // Lands on the key frame at or before `position`, as Windows' sources do; the caller reads on
  // to the sample it wants.
  hresult set_current_position(std::int64_t position) override {
    // A source that cannot go back (a pipe) cannot seek: refused, as Windows' byte streams refuse.
    if (format_->pb && !(format_->pb->seekable & AVIO_SEEKABLE_NORMAL)) return e_fail;
    // The target in the time base of the stream the demuxer seeks by, rounded down: a file that
    // counts time in whole frames (AVI, MOV at a time scale of the frame rate) would otherwise land
    // on the next frame for a time in the second half of a frame.
    int index = seek_stream();
    if (index < 0) return e_fail;
    AVRational base = format_->streams[index]->time_base;
    std::int64_t target = av_rescale_q_rnd((position < 0 ? 0 : position) + start_, hundred_ns, base, AV_ROUND_DOWN);
    int e = avformat_seek_file(format_.get(), index, INT64_MIN, target, target, 0);
    if (e < 0) e = avformat_seek_file(format_.get(), index, INT64_MIN, target, INT64_MAX, 0);
    if (e < 0) {
      // A failed search may leave the demuxer anywhere, even at the end with its state spent (it
      // read the whole file looking for a key frame that no block is marked as, or, in a Matroska
      // file without cues, a later one than the last it knows), so the file is opened again at its
      // start. A file that states its duration has then landed as a seek may, before the target,
      // and the caller reads on; one that states none (a raw H.264 stream, a Matroska file written
      // to a pipe) is taken as one that cannot seek, and its caller reads from the start by the
      // rules for such a video.
      const bool timed = format_->duration != AV_NOPTS_VALUE && format_->duration > 0;
      return reopen() && timed ? s_ok : e_fail;
    }
    restart_streams(position);
    // A search by time stamps (MPEG program streams) may land past the target: the first key
    // frame it reaches is then after it. The search is made again from further back, a few
    // times, and then the file is read from its start.
    std::int64_t back = target;
    for (int attempt = 0; attempt < late_landing_retries; ++attempt) {
      std::int64_t key_time = 0;
      if (!first_key_frame_after(index, target, &key_time)) return s_ok;
      back -= 2 * (key_time - target) + av_rescale_q(late_landing_step, hundred_ns, base);
      if (avformat_seek_file(format_.get(), index, INT64_MIN, back, back, 0) < 0) break;
      restart_streams(position);
    }
    if (reopen()) return s_ok;
    return e_fail;
  }

  // True, with its time, when the first key frame of stream `index` that the demuxer gives comes
  // after `target` (or none comes at all); the packets read on the way stay queued for reading.
  bool first_key_frame_after(int index, std::int64_t target, std::int64_t* key_time) {
    stream_state& st = streams_[static_cast<std::size_t>(index)];
    if (!st.selected) return false;
    std::deque<packet_ptr> seen;
    bool after = true;
    *key_time = target;
    packet_ptr packet;
    while (next_packet_of(st, &packet)) {
      const bool key = packet->flags & AV_PKT_FLAG_KEY;
      const std::int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      seen.push_back(std::move(packet));
      if (!key) continue;
      after = time != AV_NOPTS_VALUE && time > target;
      if (after) *key_time = time;
      break;
    }
    while (!seen.empty()) {
      st.queue.push_front(std::move(seen.back()));
      seen.pop_back();
    }
    return after;
  }

  // The same file opened anew at its start, its streams in place of the old ones; false, and the
  // old demuxer kept, when the file no longer opens the same way.
  bool reopen() {
    format_ptr fresh;
    if (failed(open_format(url_, &fresh)) || fresh->nb_streams != format_->nb_streams) return false;
    for (unsigned i = 0; i < fresh->nb_streams; ++i)
      if (fresh->streams[i]->codecpar->codec_id != format_->streams[i]->codecpar->codec_id) return false;
    format_ = std::move(fresh);
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
      streams_[i].stream = format_->streams[i];
      select(streams_[i], streams_[i].selected);
    }
    restart_streams(0);
    return true;
  }

  // After a seek: nothing queued or held in a decoder, times counted again from `position`.
  void restart_streams(std::int64_t position) {
    demux_ended_ = false;
    for (auto& st : streams_) {
      st.queue.clear();
      if (st.decoder) avcodec_flush_buffers(st.decoder.get());
      st.flush_sent = st.decoder_drained = st.end_reported = false;
      st.resampler.reset();
      st.resampler_flushed = false;
      st.sound_base = AV_NOPTS_VALUE;
      st.sound_written = 0;
      st.next_time = position;
    }
  }

  hresult duration(std::uint64_t* value) override {
    if (format_->duration == AV_NOPTS_VALUE || format_->duration < 0) return mf_e_attributenotfound;
    *value = static_cast<std::uint64_t>(format_->duration) * 10u;  // microseconds to 100 ns
    return s_ok;
  }

  hresult stream_language(std::uint32_t stream, std::string* language) override {
    const AVStream* s = find_stream(stream);
    if (!s) return mf_e_invalidstreamnumber;
    const AVDictionaryEntry* e = av_dict_get(s->metadata, "language", nullptr, 0);
    if (!e || !e->value || std::strcmp(e->value, "und") == 0) {
      language->clear();
    } else {
      language->assign(two_letter_language(e->value));
    }
    return s_ok;
  }

 private:
  std::uint32_t resolve(std::uint32_t stream) const {
    if (stream == reader_first_video_stream || stream == reader_first_audio_stream) {
      AVMediaType wanted = stream == reader_first_video_stream ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
      for (unsigned i = 0; i < format_->nb_streams; ++i)
        if (format_->streams[i]->codecpar->codec_type == wanted) return i;
      return 0xFFFFFFFFu;
    }
    return stream;
  }

  const AVStream* find_stream(std::uint32_t stream) const {
    std::uint32_t index = resolve(stream);
    return index < format_->nb_streams ? format_->streams[index] : nullptr;
  }

  stream_state* state(std::uint32_t stream) {
    std::uint32_t index = resolve(stream);
    return index < streams_.size() ? &streams_[index] : nullptr;
  }

  static void select(stream_state& st, bool selected) {
    st.selected = selected;
    // The demuxer skips the data of streams nobody reads.
    st.stream->discard = selected ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    if (!selected) st.queue.clear();
  }

  static void describe(const AVStream* s, media_type* type) {
    type->clear();
    const AVCodecParameters* p = s->codecpar;
    guid subtype = subtype_for_codec(p->codec_id, p->codec_tag);
    std::vector<std::uint8_t> codec_name = unlisted_codec_name(p->codec_id, p->codec_tag);
    if (!codec_name.empty()) type->set_blob(media_key::codec_name, std::move(codec_name));
    // A cover picture of a song is no video stream for Windows' MP3 and MP4 sources.
    if (p->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      type->set_guid(media_key::major_type, media_guids::major_video);
      type->set_guid(media_key::subtype, subtype);
      type->set_frame_size({static_cast<std::uint32_t>(p->width), static_cast<std::uint32_t>(p->height)});
      if (s->r_frame_rate.num > 0 && s->r_frame_rate.den > 0)
        type->set_rational(media_key::frame_rate, {static_cast<std::uint32_t>(s->r_frame_rate.num),
                                                   static_cast<std::uint32_t>(s->r_frame_rate.den)});
      if (p->sample_aspect_ratio.num > 0 && p->sample_aspect_ratio.den > 0)
        type->set_rational(media_key::pixel_aspect_ratio, {static_cast<std::uint32_t>(p->sample_aspect_ratio.num),
                                                           static_cast<std::uint32_t>(p->sample_aspect_ratio.den)});
      type->set_u32(media_key::video_rotation, stream_rotation(s));
      if (p->bit_rate > 0) type->set_u32(media_key::avg_bitrate, static_cast<std::uint32_t>(p->bit_rate));
    } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
      type->set_guid(media_key::major_type, media_guids::major_audio);
      type->set_guid(media_key::subtype, subtype);
      type->set_u32(media_key::audio_channels, static_cast<std::uint32_t>(p->ch_layout.nb_channels));
      type->set_u32(media_key::audio_samples_per_second, static_cast<std::uint32_t>(p->sample_rate));
      if (p->bits_per_coded_sample > 0)
        type->set_u32(media_key::audio_bits_per_sample, static_cast<std::uint32_t>(p->bits_per_coded_sample));
      if (p->block_align > 0) type->set_u32(media_key::audio_block_alignment, static_cast<std::uint32_t>(p->block_align));
    } else {
      // Subtitles, data, attachments and cover pictures: a major type the commands skip.
      type->set_guid(media_key::major_type, guid{0x74787464, 0, 0x0010, {0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}});
      type->set_guid(media_key::subtype, subtype);
    }
  }

  // A codec this libavcodec cannot decode is refused as Windows refuses a stream it has no
  // decoder for.
  hresult open_decoder(stream_state& st) {
    if (st.decoder) return s_ok;
    const AVCodecParameters* p = st.stream->codecpar;
    const AVCodec* codec = avcodec_find_decoder(p->codec_id);
    if (!codec) return mf_e_topo_codec_not_found;
    codec_ptr context(avcodec_alloc_context3(codec));
    if (!context) return e_outofmemory;
    if (avcodec_parameters_to_context(context.get(), p) < 0) return mf_e_topo_codec_not_found;
    context->pkt_timebase = st.stream->time_base;
    if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
      context->thread_count = 0;  // one per processor
      context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    }
    // A decoder that refuses the stream's headers (damaged Theora or Vorbis setup) is there: the
    // file is damaged, not without a decoder.
    if (int e = avcodec_open2(context.get(), codec, nullptr); e < 0)
      return e == AVERROR(ENOMEM) ? e_outofmemory : mf_e_invalid_stream_data;
    st.decoder = std::move(context);
    return s_ok;
  }

  // The next packet of `st`: from its queue, else from the file (queueing packets of other
  // selected streams). False at the end of the file.
  bool next_packet_of(stream_state& st, packet_ptr* out) {
    if (!st.queue.empty()) {
      *out = std::move(st.queue.front());
      st.queue.pop_front();
      return true;
    }
    while (!demux_ended_) {
      packet_ptr packet(av_packet_alloc());
      if (!packet) return false;
      if (av_read_frame(format_.get(), packet.get()) < 0) {
        // The end, or a file cut short: what was read is all there is.
        demux_ended_ = true;
        return false;
      }
      if (packet->stream_index < 0 || static_cast<unsigned>(packet->stream_index) >= streams_.size()) continue;
      stream_state& owner = streams_[packet->stream_index];
      if (!owner.selected) continue;
      if (&owner == &st) {
        *out = std::move(packet);
        return true;
      }
      owner.queue.push_back(std::move(packet));
    }
    return false;
  }

  // The stream that ANY_STREAM reads next: one with packets waiting, else the one the file's next
  // packet belongs to, else one that has not reported its end yet.
  bool pick_any_stream(std::uint32_t* index) {
    for (std::uint32_t i = 0; i < streams_.size(); ++i)
      if (streams_[i].selected && !streams_[i].queue.empty()) return *index = i, true;
    while (!demux_ended_) {
      packet_ptr packet(av_packet_alloc());
      if (!packet) break;
      if (av_read_frame(format_.get(), packet.get()) < 0) {
        demux_ended_ = true;
        break;
      }
      if (packet->stream_index < 0 || static_cast<unsigned>(packet->stream_index) >= streams_.size()) continue;
      stream_state& owner = streams_[packet->stream_index];
      if (!owner.selected) continue;
      owner.queue.push_back(std::move(packet));
      return *index = static_cast<std::uint32_t>(index_of(owner)), true;
    }
    std::uint32_t last_selected = 0xFFFFFFFFu;
    for (std::uint32_t i = 0; i < streams_.size(); ++i) {
      if (!streams_[i].selected) continue;
      last_selected = i;
      if (!streams_[i].end_reported) return *index = i, true;
    }
    if (last_selected == 0xFFFFFFFFu) return false;
    *index = last_selected;
    return true;
  }

  std::size_t index_of(const stream_state& st) const { return static_cast<std::size_t>(&st - streams_.data()); }

  // The first selected video stream, else the one FFmpeg seeks by when given none.
  int seek_stream() const {
    for (unsigned i = 0; i < format_->nb_streams; ++i)
      if (streams_[i].selected && format_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
        return static_cast<int>(i);
    return av_find_default_stream_index(format_.get());
  }

  std::int64_t to_time(std::int64_t pts, const AVStream* s) const {
    return av_rescale_q(pts, s->time_base, hundred_ns) - start_;
  }

  hresult next_packet(stream_state& st, std::uint32_t* flags, std::int64_t* timestamp,
                      std::unique_ptr<media_sample>* sample) {
    packet_ptr packet;
    if (!next_packet_of(st, &packet)) {
      st.end_reported = true;
      *flags = readerf_endofstream;
      return s_ok;
    }
    std::int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    std::int64_t time = pts != AV_NOPTS_VALUE ? to_time(pts, st.stream) : st.next_time;
    std::int64_t duration = packet->duration > 0 ? av_rescale_q(packet->duration, st.stream->time_base, hundred_ns) : 0;
    st.next_time = time + duration;
    *timestamp = time;
    buffer_ptr owner(packet->buf ? av_buffer_ref(packet->buf) : nullptr);
    std::uint8_t* data = packet->data;
    if (!owner) {
      // A packet without a buffer of its own (rare): keep a copy of its bytes.
      owner.reset(av_buffer_alloc(static_cast<std::size_t>(packet->size) + 1));
      if (!owner) return e_outofmemory;
      if (packet->size > 0) std::memcpy(owner->data, packet->data, static_cast<std::size_t>(packet->size));
      data = owner->data;
    }
    *sample = make_sample(std::move(owner), data, static_cast<std::uint32_t>(packet->size), 0, time, duration);
    return s_ok;
  }

  // Decodes until `st` has a sample to give, or its end.
  hresult next_decoded(stream_state& st, std::uint32_t* flags, std::int64_t* timestamp,
                       std::unique_ptr<media_sample>* sample) {
    if (st.end_reported) {
      *flags = readerf_endofstream;
      return s_ok;
    }
    int damaged_in_a_row = 0;
    for (;;) {
      if (!st.decoder_drained) {
        int e = avcodec_receive_frame(st.decoder.get(), frame_.get());
        if (e == 0) {
          damaged_in_a_row = 0;
          const AVFrame* f = frame_.get();
          hresult hr = st.kind == output_kind::picture
                           ? deliver_picture(st, f, frame_time(st, f), frame_duration(st, f), scale_in_.get(),
                                             scale_out_.get(), flags, timestamp, sample)
                           : deliver_sound(st, f, frame_time(st, f), timestamp, sample);
          av_frame_unref(frame_.get());
          if (failed(hr)) {
            *flags |= readerf_error;
            return hr;
          }
          if (*sample) return s_ok;
          continue;
        }
        if (e == AVERROR_EOF) {
          st.decoder_drained = true;
          continue;
        }
        if (e != AVERROR(EAGAIN)) {
          // A damaged frame is dropped, as a player would; a decoder that does nothing else has
          // failed.
          if (++damaged_in_a_row > damaged_frames_limit) {
            *flags = readerf_error;
            *timestamp = st.next_time;
            return e_fail;
          }
          continue;
        }
        if (st.flush_sent) {
          st.decoder_drained = true;
          continue;
        }
        packet_ptr packet;
        if (next_packet_of(st, &packet)) {
          e = avcodec_send_packet(st.decoder.get(), packet.get());
          (void)e;  // a damaged packet is skipped; the decoder goes on with the next one
        } else {
          avcodec_send_packet(st.decoder.get(), nullptr);
          st.flush_sent = true;
        }
        continue;
      }
      // The decoder is empty: what the resampler still holds, then the end.
      if (st.kind == output_kind::sound && st.resampler && !st.resampler_flushed) {
        st.resampler_flushed = true;
        hresult hr = deliver_sound(st, nullptr, 0, timestamp, sample);
        if (failed(hr)) {
          *flags |= readerf_error;
          return hr;
        }
        if (*sample) return s_ok;
      }
      st.end_reported = true;
      *flags = readerf_endofstream;
      *timestamp = st.next_time;
      return s_ok;
    }
  }

  std::int64_t frame_time(const stream_state& st, const AVFrame* f) const {
    std::int64_t pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    return pts != AV_NOPTS_VALUE ? to_time(pts, st.stream) : st.next_time;
  }

  std::int64_t frame_duration(const stream_state& st, const AVFrame* f) const {
    if (f->pkt_duration > 0) return av_rescale_q(f->pkt_duration, st.stream->time_base, hundred_ns);
    AVRational rate = st.stream->avg_frame_rate.num > 0 ? st.stream->avg_frame_rate : st.stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) return av_rescale(10000000, rate.den, rate.num);
    return 0;
  }

  format_ptr format_;
  const std::string url_;  // to open the file again
  bool video_processing_;
  frame_ptr frame_;
  frame_ptr scale_in_{av_frame_alloc()};
  frame_ptr scale_out_{av_frame_alloc()};
  std::vector<stream_state> streams_;
  std::int64_t start_ = 0;  // the file's first time stamp; times are given from it
  bool demux_ended_ = false;
};

}  // namespace

std::unique_ptr<media_sample> make_sample(buffer_ptr owner, std::uint8_t* data, std::uint32_t length,
                                          std::int32_t pitch, std::int64_t time, std::int64_t duration) {
  std::unique_ptr<media_sample> sample;
  create_sample(&sample);
  sample->add_buffer(std::make_shared<shared_buffer>(std::move(owner), data, length, pitch));
  sample->set_sample_time(time);
  if (duration > 0) sample->set_sample_duration(duration);
  return sample;
}

hresult open_source_reader(const os_string& path, const source_reader_options& options, std::unique_ptr<source_reader>* reader) {
  reader->reset();
  std::string url = "file:" + path;
  format_ptr format;
  if (hresult hr = open_format(url, &format); failed(hr)) return hr;
  auto opened = std::make_unique<ffmpeg_source_reader>(std::move(format), std::move(url),
                                                       options.advanced_video_processing);
  if (!opened->ready()) return e_outofmemory;
  *reader = std::move(opened);
  return s_ok;
}

}  // namespace vortaline::media
