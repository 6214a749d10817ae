// The source reader on FFmpeg's libavformat: opens a file and describes its streams with the
// media types Windows would report for them.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/dict.h>
}

#include <cmath>

#include "media/platform/codec_map_linux.h"
#include "media/platform/source_reader.h"

namespace vortaline::media {
namespace {

constexpr hresult mf_e_no_more_types = 0xC00D36B9;

struct format_closer {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using format_ptr = std::unique_ptr<AVFormatContext, format_closer>;

struct dictionary {
  AVDictionary* d = nullptr;
  ~dictionary() { av_dict_free(&d); }
};

hresult hresult_from_averror(int e) {
  if (e == AVERROR(ENOENT)) return e_file_not_found;
  if (e == AVERROR(ENOTDIR)) return 0x80070003;
  if (e == AVERROR(EACCES) || e == AVERROR(EPERM) || e == AVERROR(EISDIR)) return 0x80070005;
  if (e == AVERROR(ENOMEM)) return e_outofmemory;
  if (e == AVERROR_INVALIDDATA || e == AVERROR_DEMUXER_NOT_FOUND || e == AVERROR_EOF)
    return mf_e_unsupported_byte_stream_type;
  return e_fail;
}

std::uint64_t pack(std::uint32_t high, std::uint32_t low) { return static_cast<std::uint64_t>(high) << 32 | low; }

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

class ffmpeg_source_reader final : public source_reader {
 public:
  explicit ffmpeg_source_reader(format_ptr format) : format_(std::move(format)) {
    selected_.assign(format_->nb_streams, true);
  }

  hresult native_media_type(std::uint32_t stream, std::uint32_t type_index, media_type* type) override {
    const AVStream* s = find_stream(stream);
    if (!s) return mf_e_invalidstreamnumber;
    if (type_index > 0) return mf_e_no_more_types;
    describe(s, type);
    return s_ok;
  }

  hresult current_media_type(std::uint32_t stream, media_type* type) override {
    return native_media_type(stream, 0, type);
  }

  hresult set_current_media_type(std::uint32_t stream, const media_type&) override {
    const AVStream* s = find_stream(stream);
    if (!s) return mf_e_invalidstreamnumber;
    // A codec without a decoder here is refused as Windows refuses it; the decoded output
    // itself comes with reading.
    if (!avcodec_find_decoder(s->codecpar->codec_id)) return mf_e_topo_codec_not_found;
    return s_ok;
  }

  hresult set_stream_selection(std::uint32_t stream, bool selected) override {
    if (stream == reader_all_streams) {
      selected_.assign(selected_.size(), selected);
      return s_ok;
    }
    if (!find_stream(stream)) return mf_e_invalidstreamnumber;
    selected_[resolve(stream)] = selected;
    return s_ok;
  }

  hresult read_sample(std::uint32_t, std::uint32_t*, std::uint32_t*, std::int64_t*,
                      std::unique_ptr<media_sample>* sample) override {
    sample->reset();
    return e_notimpl;
  }

  hresult set_current_position(std::int64_t) override { return e_notimpl; }

  hresult duration(std::uint64_t* value) override {
    if (format_->duration == AV_NOPTS_VALUE || format_->duration < 0) return mf_e_attributenotfound;
    *value = static_cast<std::uint64_t>(format_->duration) * 10u;  // microseconds to 100 ns
    return s_ok;
  }

  hresult stream_language(std::uint32_t stream, std::string* language) override {
    const AVStream* s = find_stream(stream);
    if (!s) return mf_e_invalidstreamnumber;
    const AVDictionaryEntry* e = av_dict_get(s->metadata, "language", nullptr, 0);
    language->assign(e && e->value ? e->value : "");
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

  static void describe(const AVStream* s, media_type* type) {
    type->clear();
    const AVCodecParameters* p = s->codecpar;
    guid subtype = subtype_for_codec(p->codec_id, p->codec_tag);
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

  format_ptr format_;
  std::vector<bool> selected_;
};

}  // namespace

hresult open_source_reader(const os_string& path, const source_reader_options&, std::unique_ptr<source_reader>* reader) {
  reader->reset();
  AVFormatContext* raw = nullptr;
  dictionary options;
  // Only local files: a name is never taken for a network address or another protocol.
  av_dict_set(&options.d, "protocol_whitelist", "file", 0);
  std::string url = "file:" + path;
  int e = avformat_open_input(&raw, url.c_str(), nullptr, &options.d);
  if (e < 0) return hresult_from_averror(e);
  format_ptr format(raw);
  e = avformat_find_stream_info(format.get(), nullptr);
  if (e < 0) return hresult_from_averror(e);
  *reader = std::make_unique<ffmpeg_source_reader>(std::move(format));
  return s_ok;
}

}  // namespace vortaline::media
