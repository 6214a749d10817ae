// The source reader on FFmpeg's libraries. It describes streams with the media types Windows
// reports for them, and decodes to the types a caller asks for the way Windows' reader does with
// its video processing on: NV12 or RGB32 at any size (libswscale), 16-bit or float PCM at any rate
// and channel count (libswresample). A stream whose type was not set delivers its compressed
// packets, as Windows' reader does before SetCurrentMediaType.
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
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstring>
#include <deque>

#include "media/platform/codec_map_linux.h"
#include "media/platform/ffmpeg_owners_linux.h"
#include "media/platform/source_reader.h"

namespace vortaline::media {
namespace {

constexpr hresult mf_e_no_more_types = 0xC00D36B9;
constexpr AVRational hundred_ns{1, 10000000};
constexpr std::uint32_t largest_side = 16384;
constexpr std::uint32_t most_channels = 8;
constexpr std::uint32_t lowest_rate = 1000;
constexpr std::uint32_t highest_rate = 384000;
constexpr int damaged_frames_limit = 1000;

// Media type values of the YUV matrix and the nominal range.
constexpr std::uint32_t mf_matrix_bt709 = 1, mf_matrix_bt601 = 2, mf_matrix_smpte240m = 3, mf_matrix_bt2020 = 4;
constexpr std::uint32_t mf_range_full = 1, mf_range_limited = 2;

std::uint64_t pack(std::uint32_t high, std::uint32_t low) { return static_cast<std::uint64_t>(high) << 32 | low; }
std::uint32_t high_half(std::uint64_t v) { return static_cast<std::uint32_t>(v >> 32); }
std::uint32_t low_half(std::uint64_t v) { return static_cast<std::uint32_t>(v); }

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

std::uint32_t matrix_value(AVColorSpace space) {
  switch (space) {
    case AVCOL_SPC_BT709: return mf_matrix_bt709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return mf_matrix_bt601;
    case AVCOL_SPC_SMPTE240M: return mf_matrix_smpte240m;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return mf_matrix_bt2020;
    default: return 0;
  }
}

int sws_space(std::uint32_t matrix) {
  switch (matrix) {
    case mf_matrix_bt709: return SWS_CS_ITU709;
    case mf_matrix_smpte240m: return SWS_CS_SMPTE240M;
    case mf_matrix_bt2020: return SWS_CS_BT2020;
    default: return SWS_CS_ITU601;
  }
}

// The "J" formats are the same layouts as their plain ones with full-range values; libswscale
// wants the plain format and the range said apart.
AVPixelFormat plain_format(int format, bool* full_range) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P: *full_range = true; return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: *full_range = true; return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: *full_range = true; return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: *full_range = true; return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: *full_range = true; return AV_PIX_FMT_YUV411P;
    default: return static_cast<AVPixelFormat>(format);
  }
}

// A scaler that spreads each picture over slice threads, one per processor: on a large picture
// the scaling otherwise costs as much as the decoding, and it sits on the caller's thread between
// the decoder and whatever consumes the pictures.
sws_ptr make_scaler(int width, int height, AVPixelFormat from, int out_width, int out_height, AVPixelFormat to,
                    int flags) {
  sws_ptr scaler(sws_alloc_context());
  if (!scaler) return nullptr;
  SwsContext* s = scaler.get();
  if (av_opt_set_int(s, "srcw", width, 0) < 0 || av_opt_set_int(s, "srch", height, 0) < 0 ||
      av_opt_set_int(s, "src_format", from, 0) < 0 || av_opt_set_int(s, "dstw", out_width, 0) < 0 ||
      av_opt_set_int(s, "dsth", out_height, 0) < 0 || av_opt_set_int(s, "dst_format", to, 0) < 0 ||
      av_opt_set_int(s, "sws_flags", flags, 0) < 0 || av_opt_set_int(s, "threads", 0, 0) < 0)
    return nullptr;
  if (sws_init_context(s, nullptr, nullptr) < 0) return nullptr;
  return scaler;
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

std::unique_ptr<media_sample> make_sample(buffer_ptr owner, std::uint8_t* data, std::uint32_t length,
                                          std::int32_t pitch, std::int64_t time, std::int64_t duration) {
  std::unique_ptr<media_sample> sample;
  create_sample(&sample);
  sample->add_buffer(std::make_shared<shared_buffer>(std::move(owner), data, length, pitch));
  sample->set_sample_time(time);
  if (duration > 0) sample->set_sample_duration(duration);
  return sample;
}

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

class ffmpeg_source_reader final : public source_reader {
 public:
  ffmpeg_source_reader(format_ptr format, bool video_processing)
      : format_(std::move(format)), video_processing_(video_processing), frame_(av_frame_alloc()) {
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
    return video ? set_picture_type(*st, subtype, type) : set_sound_type(*st, subtype, type);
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
    std::int64_t target = av_rescale_q(position < 0 ? 0 : position, hundred_ns, AV_TIME_BASE_Q);
    if (format_->start_time != AV_NOPTS_VALUE) target += format_->start_time;
    int e = avformat_seek_file(format_.get(), -1, INT64_MIN, target, target, 0);
    if (e < 0) e = avformat_seek_file(format_.get(), -1, INT64_MIN, target, INT64_MAX, 0);
    if (e < 0) return e_fail;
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
    return s_ok;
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
    std::vector<std::uint8_t> codec_name = unlisted_codec_name(p->codec_id);
    if (!codec_name.empty()) type->set_blob(media_key::codec_name, std::move(codec_name));
    // A cover picture of a song is no video stream for Windows' MP3 and MP4 sources.
    if (p->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      type->set_guid(media_key::major_type, media_guids::major_video);
      type->set_guid(media_key::subtype, subtype);
      type->set_u64(media_key::frame_size, pack(static_cast<std::uint32_t>(p->width), static_cast<std::uint32_t>(p->height)));
      if (s->r_frame_rate.num > 0 && s->r_frame_rate.den > 0)
        type->set_u64(media_key::frame_rate, pack(static_cast<std::uint32_t>(s->r_frame_rate.num),
                                                  static_cast<std::uint32_t>(s->r_frame_rate.den)));
      if (p->sample_aspect_ratio.num > 0 && p->sample_aspect_ratio.den > 0)
        type->set_u64(media_key::pixel_aspect_ratio, pack(static_cast<std::uint32_t>(p->sample_aspect_ratio.num),
                                                          static_cast<std::uint32_t>(p->sample_aspect_ratio.den)));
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
    if (avcodec_open2(context.get(), codec, nullptr) < 0) return mf_e_topo_codec_not_found;
    st.decoder = std::move(context);
    return s_ok;
  }

  hresult set_picture_type(stream_state& st, const guid& subtype, const media_type& asked) {
    AVPixelFormat format;
    if (subtype == media_guids::video_nv12)
      format = AV_PIX_FMT_NV12;
    else if (subtype == media_guids::video_rgb32)
      format = AV_PIX_FMT_BGR0;
    else
      return mf_e_invalidmediatype;
    const AVCodecParameters* p = st.stream->codecpar;
    std::uint64_t size = 0;
    std::uint32_t width = 0, height = 0;
    if (asked.get_u64(media_key::frame_size, size) == s_ok) {
      width = high_half(size);
      height = low_half(size);
      if (width == 0 || height == 0 || width > largest_side || height > largest_side) return mf_e_invalidmediatype;
      bool native_size = width == static_cast<std::uint32_t>(p->width) && height == static_cast<std::uint32_t>(p->height);
      // Without video processing the decoder's own output is all there is.
      if (!native_size && !video_processing_) return mf_e_invalidmediatype;
    }
    if (format == AV_PIX_FMT_BGR0 && !video_processing_) return mf_e_invalidmediatype;
    st.kind = output_kind::picture;
    st.out_format = format;
    st.follow_decoded_size = width == 0;
    st.out_width = width ? width : static_cast<std::uint32_t>(p->width);
    st.out_height = height ? height : static_cast<std::uint32_t>(p->height);
    std::uint64_t aspect = 0;
    if (asked.get_u64(media_key::pixel_aspect_ratio, aspect) != s_ok) aspect = 0;
    picture_type(st, subtype, aspect);
    return s_ok;
  }

  // The delivered picture type: size, rate, the stride of the buffers, matrix and range.
  void picture_type(stream_state& st, const guid& subtype, std::uint64_t aspect) {
    const AVCodecParameters* p = st.stream->codecpar;
    media_type& t = st.current;
    t.clear();
    t.set_guid(media_key::major_type, media_guids::major_video);
    t.set_guid(media_key::subtype, subtype);
    t.set_u64(media_key::frame_size, pack(st.out_width, st.out_height));
    if (st.stream->r_frame_rate.num > 0 && st.stream->r_frame_rate.den > 0)
      t.set_u64(media_key::frame_rate, pack(static_cast<std::uint32_t>(st.stream->r_frame_rate.num),
                                            static_cast<std::uint32_t>(st.stream->r_frame_rate.den)));
    if (aspect != 0)
      t.set_u64(media_key::pixel_aspect_ratio, aspect);
    else if (p->sample_aspect_ratio.num > 0 && p->sample_aspect_ratio.den > 0 && st.follow_decoded_size)
      t.set_u64(media_key::pixel_aspect_ratio, pack(static_cast<std::uint32_t>(p->sample_aspect_ratio.num),
                                                    static_cast<std::uint32_t>(p->sample_aspect_ratio.den)));
    else
      t.set_u64(media_key::pixel_aspect_ratio, pack(1, 1));
    t.set_u32(media_key::interlace_mode, 2);
    t.set_u32(media_key::default_stride, static_cast<std::uint32_t>(picture_pitch(st)));
    t.set_u32(media_key::all_samples_independent, 1);
    if (st.out_format == AV_PIX_FMT_NV12) {
      bool full = p->color_range == AVCOL_RANGE_JPEG;
      plain_format(p->format, &full);
      std::uint32_t matrix = matrix_value(p->color_space);
      if (matrix) t.set_u32(media_key::yuv_matrix, matrix);
      t.set_u32(media_key::nominal_range, full ? mf_range_full : mf_range_limited);
    }
  }

  static std::int32_t picture_pitch(const stream_state& st) {
    std::uint32_t row = st.out_format == AV_PIX_FMT_NV12 ? st.out_width + (st.out_width & 1) : st.out_width * 4;
    return static_cast<std::int32_t>((row + 63) / 64 * 64);
  }

  hresult set_sound_type(stream_state& st, const guid& subtype, const media_type& asked) {
    AVSampleFormat format;
    std::uint32_t bits = 0;
    bool has_bits = asked.get_u32(media_key::audio_bits_per_sample, bits) == s_ok;
    if (subtype == media_guids::audio_pcm && (!has_bits || bits == 16))
      format = AV_SAMPLE_FMT_S16;
    else if (subtype == media_guids::audio_float && (!has_bits || bits == 32))
      format = AV_SAMPLE_FMT_FLT;
    else
      return mf_e_invalidmediatype;
    const AVCodecParameters* p = st.stream->codecpar;
    std::uint32_t rate = 0, channels = 0;
    if (asked.get_u32(media_key::audio_samples_per_second, rate) != s_ok) rate = static_cast<std::uint32_t>(p->sample_rate);
    if (asked.get_u32(media_key::audio_channels, channels) != s_ok)
      channels = static_cast<std::uint32_t>(p->ch_layout.nb_channels);
    if (rate < lowest_rate || rate > highest_rate || channels < 1 || channels > most_channels) return mf_e_invalidmediatype;
    st.kind = output_kind::sound;
    st.sound_format = format;
    st.sound_rate = rate;
    st.sound_channels = channels;
    st.resampler.reset();
    st.resampler_flushed = false;
    st.sound_base = AV_NOPTS_VALUE;
    st.sound_written = 0;
    std::uint32_t bytes = format == AV_SAMPLE_FMT_S16 ? 2 : 4;
    media_type& t = st.current;
    t.clear();
    t.set_guid(media_key::major_type, media_guids::major_audio);
    t.set_guid(media_key::subtype, subtype);
    t.set_u32(media_key::audio_bits_per_sample, bytes * 8);
    t.set_u32(media_key::audio_samples_per_second, rate);
    t.set_u32(media_key::audio_channels, channels);
    t.set_u32(media_key::audio_block_alignment, channels * bytes);
    t.set_u32(media_key::audio_avg_bytes_per_second, rate * channels * bytes);
    t.set_u32(media_key::all_samples_independent, 1);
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
          hresult hr = st.kind == output_kind::picture ? deliver_picture(st, flags, timestamp, sample)
                                                       : deliver_sound(st, frame_.get(), timestamp, sample);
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
        hresult hr = deliver_sound(st, nullptr, timestamp, sample);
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

  std::int64_t frame_time(stream_state& st, const AVFrame* f) const {
    std::int64_t pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    return pts != AV_NOPTS_VALUE ? to_time(pts, st.stream) : st.next_time;
  }

  std::int64_t frame_duration(const stream_state& st, const AVFrame* f) const {
    if (f->pkt_duration > 0) return av_rescale_q(f->pkt_duration, st.stream->time_base, hundred_ns);
    AVRational rate = st.stream->avg_frame_rate.num > 0 ? st.stream->avg_frame_rate : st.stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) return av_rescale(10000000, rate.den, rate.num);
    return 0;
  }

  // The decoded frame as the asked picture type: the frame itself when it already has the
  // layout, otherwise converted by libswscale into a pooled buffer.
  hresult deliver_picture(stream_state& st, std::uint32_t* flags, std::int64_t* timestamp,
                          std::unique_ptr<media_sample>* sample) {
    AVFrame* f = frame_.get();
    if (f->width < 1 || f->height < 1) return s_ok;
    if (st.follow_decoded_size &&
        (static_cast<std::uint32_t>(f->width) != st.out_width || static_cast<std::uint32_t>(f->height) != st.out_height)) {
      // The stream changed size: the type changes with it, and the caller is told.
      guid subtype;
      st.current.get_guid(media_key::subtype, subtype);
      std::uint64_t aspect = 0;
      st.current.get_u64(media_key::pixel_aspect_ratio, aspect);
      st.out_width = static_cast<std::uint32_t>(f->width);
      st.out_height = static_cast<std::uint32_t>(f->height);
      picture_type(st, subtype, aspect);
      *flags |= readerf_currentmediatypechanged;
    }
    std::int64_t time = frame_time(st, f);
    std::int64_t duration = frame_duration(st, f);
    st.next_time = time + duration;
    *timestamp = time;

    std::int32_t pitch = picture_pitch(st);
    std::uint32_t rows = st.out_format == AV_PIX_FMT_NV12 ? st.out_height + (st.out_height + 1) / 2 : st.out_height;
    std::size_t length = static_cast<std::size_t>(pitch) * rows;

    if (buffer_ptr own = frame_in_place(st, f, pitch, length)) {
      *sample = make_sample(std::move(own), f->data[0], static_cast<std::uint32_t>(length), pitch, time, duration);
      return s_ok;
    }
    bool full = f->color_range == AVCOL_RANGE_JPEG;
    AVPixelFormat source = plain_format(f->format, &full);
    std::uint32_t matrix = matrix_value(f->colorspace);
    if (!matrix) matrix = matrix_value(st.stream->codecpar->color_space);
    if (!st.scaler || st.scaler_width != f->width || st.scaler_height != f->height || st.scaler_format != source ||
        st.scaler_full_range != full || st.scaler_matrix != matrix) {
      bool same_size = static_cast<std::uint32_t>(f->width) == st.out_width &&
                       static_cast<std::uint32_t>(f->height) == st.out_height;
      st.scaler = make_scaler(f->width, f->height, source, static_cast<int>(st.out_width),
                              static_cast<int>(st.out_height), st.out_format, same_size ? SWS_POINT : SWS_BICUBIC);
      if (!st.scaler) return mf_e_invalidmediatype;
      const int* coefficients = sws_getCoefficients(sws_space(matrix));
      // YUV stays in its own range and matrix; RGB comes out full range.
      bool rgb_out = st.out_format == AV_PIX_FMT_BGR0;
      sws_setColorspaceDetails(st.scaler.get(), coefficients, full ? 1 : 0, coefficients, rgb_out ? 1 : (full ? 1 : 0), 0,
                               1 << 16, 1 << 16);
      st.scaler_width = f->width;
      st.scaler_height = f->height;
      st.scaler_format = source;
      st.scaler_full_range = full;
      st.scaler_matrix = matrix;
    }
    if (!st.pool || st.pool_size != length) {
      st.pool.reset(av_buffer_pool_init(length, av_buffer_alloc));
      st.pool_size = length;
      if (!st.pool) return e_outofmemory;
    }
    buffer_ptr out(av_buffer_pool_get(st.pool.get()));
    if (!out) return e_outofmemory;
    // The scaler works on frames: the decoded one under the plain format it was made for, and
    // one over the pooled buffer.
    AVFrame* in = scale_in_.get();
    AVFrame* to = scale_out_.get();
    if (av_frame_ref(in, f) < 0) return e_outofmemory;
    in->format = source;
    to->buf[0] = av_buffer_ref(out.get());
    if (!to->buf[0]) {
      av_frame_unref(in);
      return e_outofmemory;
    }
    to->format = st.out_format;
    to->width = static_cast<int>(st.out_width);
    to->height = static_cast<int>(st.out_height);
    to->data[0] = out->data;
    to->linesize[0] = pitch;
    if (st.out_format == AV_PIX_FMT_NV12) {
      to->data[1] = out->data + static_cast<std::size_t>(pitch) * st.out_height;
      to->linesize[1] = pitch;
    }
    int e = sws_scale_frame(st.scaler.get(), to, in);
    av_frame_unref(in);
    av_frame_unref(to);
    if (e < 0) return e == AVERROR(ENOMEM) ? e_outofmemory : e_fail;
    std::uint8_t* data = out->data;
    *sample = make_sample(std::move(out), data, static_cast<std::uint32_t>(length), pitch, time, duration);
    return s_ok;
  }

  // A reference to the decoded frame when it is already the asked format, size and layout (one
  // buffer, the rows at the type's stride, NV12's chroma right after its luma).
  buffer_ptr frame_in_place(const stream_state& st, const AVFrame* f, std::int32_t pitch, std::size_t length) {
    if (f->format != st.out_format || static_cast<std::uint32_t>(f->width) != st.out_width ||
        static_cast<std::uint32_t>(f->height) != st.out_height || !f->buf[0] || f->linesize[0] != pitch)
      return nullptr;
    if (st.out_format == AV_PIX_FMT_NV12 &&
        (f->linesize[1] != pitch || f->data[1] != f->data[0] + static_cast<std::size_t>(pitch) * st.out_height))
      return nullptr;
    const std::uint8_t* start = f->buf[0]->data;
    if (f->data[0] < start || f->data[0] + length > start + f->buf[0]->size) return nullptr;
    return buffer_ptr(av_buffer_ref(f->buf[0]));
  }

  // Decoded sound (or, with `f` absent, what the resampler still holds) as the asked PCM type.
  hresult deliver_sound(stream_state& st, const AVFrame* f, std::int64_t* timestamp, std::unique_ptr<media_sample>* sample) {
    if (f && f->nb_samples < 1) return s_ok;
    if (f && st.sound_base == AV_NOPTS_VALUE) {
      st.sound_base = frame_time(st, f);
      st.sound_written = 0;
    }
    std::uint32_t frame_bytes = st.sound_channels * static_cast<std::uint32_t>(av_get_bytes_per_sample(st.sound_format));
    std::int64_t time = st.sound_base + av_rescale(st.sound_written, 10000000, st.sound_rate);
    // Already 16-bit interleaved at the asked rate and channels: the decoder's own buffer.
    if (f && !st.resampler && f->format == st.sound_format && f->sample_rate == static_cast<int>(st.sound_rate) &&
        f->ch_layout.nb_channels == static_cast<int>(st.sound_channels) && f->buf[0] && !f->buf[1]) {
      std::size_t length = static_cast<std::size_t>(f->nb_samples) * frame_bytes;
      const std::uint8_t* start = f->buf[0]->data;
      if (f->data[0] >= start && f->data[0] + length <= start + f->buf[0]->size) {
        buffer_ptr own(av_buffer_ref(f->buf[0]));
        if (!own) return e_outofmemory;
        std::int64_t duration = av_rescale(f->nb_samples, 10000000, st.sound_rate);
        *timestamp = time;
        *sample = make_sample(std::move(own), f->data[0], static_cast<std::uint32_t>(length), 0, time, duration);
        st.sound_written += f->nb_samples;
        st.next_time = time + duration;
        return s_ok;
      }
    }
    if (f && !resampler_fits(st, f)) {
      if (hresult hr = make_resampler(st, f); failed(hr)) return hr;
    }
    if (!st.resampler) return s_ok;
    int room = swr_get_out_samples(st.resampler.get(), f ? f->nb_samples : 0);
    if (room <= 0) return s_ok;
    buffer_ptr out(av_buffer_alloc(static_cast<std::size_t>(room) * frame_bytes));
    if (!out) return e_outofmemory;
    std::uint8_t* planes[1] = {out->data};
    int made = swr_convert(st.resampler.get(), planes, room, f ? const_cast<const std::uint8_t**>(f->extended_data) : nullptr,
                           f ? f->nb_samples : 0);
    if (made < 0) return e_fail;
    if (made == 0) return s_ok;
    std::int64_t duration = av_rescale(made, 10000000, st.sound_rate);
    *timestamp = time;
    std::uint8_t* data = out->data;
    *sample = make_sample(std::move(out), data, static_cast<std::uint32_t>(made) * frame_bytes, 0, time, duration);
    st.sound_written += made;
    st.next_time = time + duration;
    return s_ok;
  }

  static bool resampler_fits(const stream_state& st, const AVFrame* f) {
    return st.resampler && st.resampler_rate == f->sample_rate && st.resampler_format == f->format &&
           av_channel_layout_compare(&st.resampler_layout.l, &f->ch_layout) == 0;
  }

  // libswresample with its default settings: a 32-tap windowed-sinc filter, the standard
  // down-mix matrix, no dither.
  static hresult make_resampler(stream_state& st, const AVFrame* f) {
    channel_layout in, out;
    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&f->ch_layout) == 0)
      av_channel_layout_default(&in.l, f->ch_layout.nb_channels);
    else if (av_channel_layout_copy(&in.l, &f->ch_layout) < 0)
      return e_outofmemory;
    av_channel_layout_default(&out.l, static_cast<int>(st.sound_channels));
    SwrContext* raw = nullptr;
    if (swr_alloc_set_opts2(&raw, &out.l, st.sound_format, static_cast<int>(st.sound_rate), &in.l,
                            static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr) < 0)
      return mf_e_invalidmediatype;
    swr_ptr resampler(raw);
    if (swr_init(resampler.get()) < 0) return mf_e_invalidmediatype;
    if (st.resampler) {
      // The decoded format changed in the middle: the new sound goes on from where the old ended.
      st.sound_base += av_rescale(st.sound_written, 10000000, st.sound_rate);
      st.sound_written = 0;
    }
    st.resampler = std::move(resampler);
    st.resampler_rate = f->sample_rate;
    st.resampler_format = static_cast<AVSampleFormat>(f->format);
    av_channel_layout_uninit(&st.resampler_layout.l);
    av_channel_layout_copy(&st.resampler_layout.l, &f->ch_layout);
    st.resampler_flushed = false;
    return s_ok;
  }

  format_ptr format_;
  bool video_processing_;
  frame_ptr frame_;
  frame_ptr scale_in_{av_frame_alloc()};
  frame_ptr scale_out_{av_frame_alloc()};
  std::vector<stream_state> streams_;
  std::int64_t start_ = 0;  // the file's first time stamp; times are given from it
  bool demux_ended_ = false;
};

}  // namespace

hresult open_source_reader(const os_string& path, const source_reader_options& options, std::unique_ptr<source_reader>* reader) {
  reader->reset();
  AVFormatContext* raw = nullptr;
  dictionary settings;
  // Only local files: a name is never taken for a network address or another protocol.
  av_dict_set(&settings.d, "protocol_whitelist", "file", 0);
  std::string url = "file:" + path;
  int e = avformat_open_input(&raw, url.c_str(), nullptr, &settings.d);
  if (e < 0) return hresult_from_averror(e);
  format_ptr format(raw);
  e = avformat_find_stream_info(format.get(), nullptr);
  if (e < 0) return hresult_from_averror(e);
  auto opened = std::make_unique<ffmpeg_source_reader>(std::move(format), options.advanced_video_processing);
  if (!opened->ready()) return e_outofmemory;
  *reader = std::move(opened);
  return s_ok;
}

}  // namespace vortaline::media
