/*
 * Turns a media file into a source_description, and that description into a JSON line.
 * describe_source opens a reader and describe_streams walks its streams, keeping the details of
 * the first video and first audio stream while counting the others too. build_info_line needs that
 * reader still open in the description, because it learns whether the video decodes by asking for
 * NV12 output. The codec name found in the scan goes both into the line and into the choice of the
 * failure message.
 */
#include "media/media_info.h"

#include <cstdio>
#include <cstring>

#include "media/errors.h"
#include "media/mp4_rotation.h"
#include "media/platform/loading.h"
#include "media/system_texts.h"

namespace vortaline::media {
namespace {

struct audio_tag_name {
  std::uint32_t tag;
  const char* name;
};
// Several tags may share one name, as 0x1610 and 0x1600 do; the lookup goes from tag to name, so
// tags must be unique but names need not be.
constexpr audio_tag_name audio_names[] = {
    {0x1610, "AAC"},  {0x1600, "AAC"},  {0x55, "MP3"},    {0x50, "MPEG"},   {0x1, "PCM"},    {0x3, "PCMF"},
    {0x160, "WMA1"},  {0x161, "WMA2"},  {0x162, "WMAP"},  {0x163, "WMAL"},  {0x704F, "OPUS"}, {0xF1AC, "FLAC"},
    {0x6C61, "ALAC"}, {0x2000, "AC3"},  {0x11, "ADPCM"},  {0x31, "GSM"},
};

// The table's name for a subtype made from a wave format tag; null when it has none.
const char* audio_name(const guid& subtype) {
  // Rebuilding the subtype from its first 32 bits and comparing the whole GUID keeps out unrelated
  // GUIDs that merely begin with a listed tag.
  if (!(subtype == media_subtype(subtype.data1))) return nullptr;
  for (const auto& row : audio_names)
    if (row.tag == subtype.data1) return row.name;
  return nullptr;
}

// The name table's name for an audio subtype; else the name the platform gives the codec (cut to
// the field); else the subtype's own.
void stream_codec_name(const media_type& type, const guid& subtype, char (&name)[codec_name_capacity]) {
  std::vector<std::uint8_t> given;
  // The table is asked first so that a listed format keeps its fixed name whatever the platform
  // calls it.
  if (audio_name(subtype) || type.get_blob(media_key::codec_name, given) != s_ok || given.empty()) {
    subtype_codec_name(subtype, name);
    return;
  }
  // At most 7 bytes are copied, leaving the eighth for the NUL; the blob's size is the only length
  // used, so it needs no terminator.
  std::size_t length = given.size() < codec_name_capacity - 1 ? given.size() : codec_name_capacity - 1;
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char c = given[i];
    name[i] = c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '?';
  }
  name[length] = '\0';
}

void first_video(source_description& d, std::uint32_t index, const media_type& type, const guid& subtype) {
  d.video_stream = static_cast<std::int32_t>(index);
  picture_size size;
  if (type.get_frame_size(size) == s_ok) {
    d.width = size.width;
    d.height = size.height;
  }
  rational rate;
  if (type.get_rational(media_key::frame_rate, rate) == s_ok) {
    d.rate_num = rate.num;
    d.rate_den = rate.den;
  }
  std::uint32_t rotation = 0;
  if (type.get_u32(media_key::video_rotation, rotation) == s_ok) d.rotation_attr = rotation;
  rational aspect;
  // A ratio with a zero on either side is ignored, which leaves the description's 1:1 default in
  // place.
  if (type.get_rational(media_key::pixel_aspect_ratio, aspect) == s_ok && aspect.num != 0 && aspect.den != 0) {
    d.par_num = aspect.num;
    d.par_den = aspect.den;
  }
  stream_codec_name(type, subtype, d.video_codec);
}

void first_audio(source_description& d, std::uint32_t index, const media_type& type, const guid& subtype) {
  d.audio_stream = static_cast<std::int32_t>(index);
  std::uint32_t value = 0;
  // The variable is reused for both attributes, but each is stored only on s_ok, so a missing
  // sample rate cannot pick up the channel count.
  if (type.get_u32(media_key::audio_channels, value) == s_ok) d.channels = value;
  if (type.get_u32(media_key::audio_samples_per_second, value) == s_ok) d.sample_rate = value;
  stream_codec_name(type, subtype, d.audio_codec);
}

// Why the video does not decode: no decoder for its format, or a stream the decoder refuses.
hresult video_decoding(source_description& d) {
  // Without a video stream there is nothing to refuse, so a file with sound alone is reported as
  // decodable with an empty reason.
  if (d.video_stream < 0) return s_ok;
  media_type nv12;
  nv12.set_guid(media_key::major_type, media_guids::major_video);
  nv12.set_guid(media_key::subtype, media_guids::video_nv12);
  // This changes the reader's output type for the stream, not just a query; a caller that reads
  // pictures afterwards gets the type set here.
  return d.reader->set_current_media_type(static_cast<std::uint32_t>(d.video_stream), nv12);
}

const char* json_bool(bool value) { return value ? "true" : "false"; }

}  // namespace

void describe_streams(source_description& d) {
  for (std::uint32_t i = 0; i <= last_examined_stream; ++i) {
    media_type type;
    hresult hr = d.reader->native_media_type(i, 0, &type);
    // Only this code ends the scan. Other failures skip one index, so a stream whose type cannot
    // be read does not hide those after it.
    if (hr == mf_e_invalidstreamnumber) break;
    // Set before the failure check, so reaching index 63 raises the flag even if that stream's
    // type cannot be read.
    if (i == last_examined_stream) d.stream_limit_reached = 1;
    if (failed(hr)) continue;
    guid major, subtype;
    if (type.get_guid(media_key::major_type, major) != s_ok) continue;
    type.get_guid(media_key::subtype, subtype);
    if (major == media_guids::major_video) {
      // The post-increment counts every video stream but describes only the one that finds the
      // count at zero; audio works the same way below.
      if (d.video_streams++ == 0) first_video(d, i, type, subtype);
    } else if (major == media_guids::major_audio) {
      if (d.audio_streams++ == 0) first_audio(d, i, type, subtype);
    }
  }
  std::uint64_t duration = 0;
  if (d.reader->duration(&duration) == s_ok) d.duration = static_cast<std::int64_t>(duration);
}

int describe_source(const os_string& path, source_description& d, source_purpose purpose) {
  // Clears results of an earlier call, including its reader, so nothing stale survives if opening
  // fails.
  d = source_description{};
  source_reader_options options;
  options.advanced_video_processing = true;
  hresult hr = open_source_reader(path, options, &d.reader);
  if (failed(hr) || !d.reader) {
    d.reader.reset();
    const system_texts& texts = platform_texts();
    return record_error(err_entrada_ilegivel, hr,
                        purpose == source_purpose::audio ? texts.not_opened_as_audio : texts.not_opened_as_video,
                        wide_to_utf8(path).c_str());
  }
  describe_streams(d);
  return 0;
}

int choose_rotation(int mp4_rotation, std::uint32_t rotation_attr) {
  // A valid track value wins even when it is 0, so an upright track overrides a platform rotation
  // of 90. Any other value, such as -1, falls through to the attribute, where 450 is first reduced
  // to 90.
  if (mp4_rotation == 0 || mp4_rotation == 90 || mp4_rotation == 180 || mp4_rotation == 270) return mp4_rotation;
  std::uint32_t attr = rotation_attr % 360;
  return attr == 90 || attr == 180 || attr == 270 ? static_cast<int>(attr) : 0;
}

int source_rotation(const os_string& path, const source_description& d) {
  return choose_rotation(mp4_track_rotation(path), d.rotation_attr);
}

void subtype_codec_name(const guid& subtype, char (&name)[codec_name_capacity]) {
  if (!(subtype == media_subtype(subtype.data1))) {
    std::snprintf(name, sizeof name, "?");
    return;
  }
  if (const char* listed = audio_name(subtype)) {
    std::snprintf(name, sizeof name, "%s", listed);
    return;
  }
  // The four characters sit lowest byte first: 0x34363248 gives 48 32 36 34, which reads "H264".
  // Bytes outside printable ASCII become '?'.
  for (int i = 0; i < 4; ++i) {
    unsigned char c = static_cast<unsigned char>(subtype.data1 >> (8 * i));
    name[i] = c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '?';
  }
  name[4] = '\0';
}

bool no_video_decoder(hresult hr) { return hr == mf_e_topo_codec_not_found || hr == mf_e_invalidmediatype; }

void video_decoding_reason(hresult hr, const char* codec, char (&reason)[decoder_reason_capacity]) {
  if (no_video_decoder(hr))
    video_decoder_reason(codec, reason);
  else
    std::snprintf(reason, sizeof reason, platform_texts().video_not_prepared, codec);
}

// The comparison is exact and case-sensitive, so a codec spelled differently gets the general
// message that carries its name.
void video_decoder_reason(const char* codec, char (&reason)[decoder_reason_capacity]) {
  auto is = [&](const char* name) { return std::strcmp(codec, name) == 0; };
  if (is("HEVC") || is("hev1") || is("hvc1"))
    std::snprintf(reason, sizeof reason, "%s", platform_texts().hevc_without_decoder);
  else if (is("H264") || is("avc1"))
    std::snprintf(reason, sizeof reason, platform_texts().h264_without_decoder, platform_hint());
  else
    std::snprintf(reason, sizeof reason, platform_texts().video_without_decoder, codec);
}

display_size display_dimensions(const source_description& d, int rotation) {
  if (d.video_stream < 0) return {};
  double display_width = d.width;
  // Only the width is stretched, and before any turn: 720x576 with a 16:15 pixel aspect becomes
  // 768x576, then 576x768 at 90 degrees.
  if (d.par_num != 0 && d.par_num != d.par_den && d.par_den != 0)
    display_width = static_cast<double>(d.width) * d.par_num / d.par_den;
  double height = d.height;
  display_size size;
  bool turned = rotation == 90 || rotation == 270;
  // Adding 0.5 before the cast, which truncates, rounds to nearest: 853.33 gives 853 and 853.5
  // gives 854.
  size.largura = static_cast<long>((turned ? height : display_width) + 0.5);
  size.altura = static_cast<long>((turned ? display_width : height) + 0.5);
  return size;
}

void build_info_line(json_builder& json, source_description& d, int rotation) {
  hresult decoding = video_decoding(d);
  bool decodable = !failed(decoding);
  char reason[decoder_reason_capacity] = {};
  if (!decodable) video_decoding_reason(decoding, d.video_codec, reason);
  display_size size = display_dimensions(d, rotation);
  if (d.video_stream < 0) rotation = 0;
  // A zero on either side means the rate is unknown and gives 0; 30000/1001 prints as 29.970.
  double fps = d.rate_num != 0 && d.rate_den != 0 ? static_cast<double>(d.rate_num) / d.rate_den : 0.0;
  bool video = d.video_stream >= 0;
  bool audio = d.audio_stream >= 0;
  // Duration is in 100-ns units, so 15000000 prints as 1.500 seconds. Codec names and the reason
  // are appended separately through json_append_string because they need quoting and escaping,
  // which the format does not do.
  json_appendf(json,
               "{\"legivel\":%s,\"duracao\":%.3f,\"largura\":%ld,\"altura\":%ld,\"fps\":%.3f,\"video\":%s,\"audio\":%s,"
               "\"codecVideo\":",
               json_bool(video || audio), static_cast<double>(d.duration) / 10000000.0, size.largura, size.altura, fps,
               json_bool(video), json_bool(audio));
  json_append_string(json, d.video_codec);
  json_append(json, ",\"codecAudio\":");
  json_append_string(json, d.audio_codec);
  json_appendf(json, ",\"trilhasVideo\":%u,\"trilhasAudio\":%u", d.video_streams, d.audio_streams);
  json_appendf(json, ",\"rotacao\":%u,\"decodifica\":%s,\"motivo\":", static_cast<unsigned>(rotation),
               json_bool(decodable));
  json_append_string(json, reason);
  json_append(json, "}");
}

void build_unreadable_line(json_builder& json, const char* reason) {
  json_append(json, "{\"legivel\":false,\"motivo\":");
  json_append_string(json, reason);
  json_append(json, "}");
}

}  // namespace vortaline::media
