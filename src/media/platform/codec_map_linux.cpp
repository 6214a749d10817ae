#include "media/platform/codec_map_linux.h"

extern "C" {
#include <libavcodec/codec_desc.h>
}

namespace vortaline::media {
namespace {
struct codec_subtype {
  AVCodecID id;
  std::uint32_t tag;
};
// The first row of a codec is the subtype reported for it.
constexpr codec_subtype table[] = {
    {AV_CODEC_ID_H264, fourcc('H', '2', '6', '4')},
    {AV_CODEC_ID_HEVC, fourcc('H', 'E', 'V', 'C')},
    {AV_CODEC_ID_MPEG4, fourcc('M', 'P', '4', 'V')},
    {AV_CODEC_ID_VP8, fourcc('V', 'P', '8', '0')},
    {AV_CODEC_ID_VP9, fourcc('V', 'P', '9', '0')},
    {AV_CODEC_ID_AV1, fourcc('A', 'V', '0', '1')},
    {AV_CODEC_ID_MJPEG, fourcc('M', 'J', 'P', 'G')},
    {AV_CODEC_ID_MPEG2VIDEO, fourcc('M', 'P', 'G', '2')},
    {AV_CODEC_ID_AAC, 0x1610},
    {AV_CODEC_ID_MP3, 0x0055},
    {AV_CODEC_ID_MP2, 0x0050},
    {AV_CODEC_ID_PCM_S16LE, 0x0001},
    {AV_CODEC_ID_PCM_S24LE, 0x0001},
    {AV_CODEC_ID_PCM_S32LE, 0x0001},
    {AV_CODEC_ID_PCM_U8, 0x0001},
    {AV_CODEC_ID_PCM_F32LE, 0x0003},
    {AV_CODEC_ID_PCM_F64LE, 0x0003},
    {AV_CODEC_ID_WMAV1, 0x0160},
    {AV_CODEC_ID_WMAV2, 0x0161},
    {AV_CODEC_ID_WMAPRO, 0x0162},
    {AV_CODEC_ID_WMALOSSLESS, 0x0163},
    {AV_CODEC_ID_OPUS, 0x704F},
    {AV_CODEC_ID_FLAC, 0xF1AC},
    {AV_CODEC_ID_ALAC, 0x6C61},
    {AV_CODEC_ID_AC3, 0x2000},
    {AV_CODEC_ID_ADPCM_MS, 0x0002},
    {AV_CODEC_ID_ADPCM_IMA_WAV, 0x0011},
    {AV_CODEC_ID_GSM_MS, 0x0031},
};

// Four printable characters: a FOURCC, not a 16-bit wave format tag or none at all.
bool stored_four_character_code(std::uint32_t tag) {
  for (int i = 0; i < 4; ++i) {
    unsigned char c = static_cast<unsigned char>(tag >> (8 * i));
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// The short name of the codec's descriptor in upper case; empty when FFmpeg does not describe it.
std::vector<std::uint8_t> decoder_name(AVCodecID id) {
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(id);
  std::vector<std::uint8_t> name;
  if (!descriptor || !descriptor->name) return name;
  for (const char* c = descriptor->name; *c; ++c)
    name.push_back(static_cast<std::uint8_t>(*c >= 'a' && *c <= 'z' ? *c - 32 : *c));
  return name;
}
}  // namespace

AVCodecID codec_id_for_subtype(const guid& subtype) {
  // Rebuilding the subtype from its first field rejects a GUID that shares that field but differs
  // elsewhere.
  if (!(subtype == media_subtype(subtype.data1))) return AV_CODEC_ID_NONE;
  // The first match wins: 0x0001 gives PCM_S16LE even for 24-bit samples, so row order matters
  // here.
  for (const auto& row : table)
    if (row.tag == subtype.data1) return row.id;
  return AV_CODEC_ID_NONE;
}

guid subtype_for_codec(AVCodecID id, std::uint32_t codec_tag) {
  for (const auto& row : table)
    if (row.id == id) return media_subtype(row.tag);
  return media_subtype(codec_tag);
}

std::vector<std::uint8_t> unlisted_codec_name(AVCodecID id, std::uint32_t codec_tag) {
  for (const auto& row : table)
    if (row.id == id) return row.tag > 0xFFFF ? std::vector<std::uint8_t>{} : decoder_name(id);
  // A four-character code the file stores (AVI, a Matroska VFW or QuickTime track) names the codec
  // more closely than its decoder does: one decoder reads "div3", "MP43" and "MPG3".
  if (stored_four_character_code(codec_tag)) return {};
  return decoder_name(id);
}

}  // namespace vortaline::media
