#pragma once
// Media types: GUIDs in the Windows layout, the subtypes and categories the commands use, and the
// attribute bag that describes a stream.
#include <cstdint>
#include <vector>

#include "media/platform/hresult.h"

namespace vortaline::media {

// A GUID in the Windows layout; media subtypes of the form {XXXXXXXX-0000-0010-8000-00AA00389B71}
// carry a FOURCC or a wave format tag in data1.
struct guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::uint8_t data4[8] = {};
  friend bool operator==(const guid&, const guid&) = default;
};
constexpr guid media_subtype(std::uint32_t tag) {
  return guid{tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
constexpr std::uint32_t fourcc(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24;
}

// Major types, subtypes and transform categories (Windows' values).
namespace media_guids {
constexpr guid major_video{0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr guid major_audio{0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr guid video_h264 = media_subtype(fourcc('H', '2', '6', '4'));
constexpr guid video_hevc = media_subtype(fourcc('H', 'E', 'V', 'C'));
constexpr guid video_nv12 = media_subtype(fourcc('N', 'V', '1', '2'));
constexpr guid video_i420 = media_subtype(fourcc('I', '4', '2', '0'));
constexpr guid video_yuy2 = media_subtype(fourcc('Y', 'U', 'Y', '2'));
constexpr guid video_rgb32 = media_subtype(22);  // D3DFMT_X8R8G8B8
constexpr guid audio_pcm = media_subtype(0x0001);
constexpr guid audio_float = media_subtype(0x0003);
constexpr guid audio_aac = media_subtype(0x1610);
constexpr guid audio_mp3 = media_subtype(0x0055);
constexpr guid transform_video_decoder{0xd6c02d4b, 0x6833, 0x45b4, {0x97, 0x1a, 0x05, 0xa4, 0xb0, 0x4b, 0xab, 0x91}};
constexpr guid transform_video_encoder{0xf79eac7d, 0xe545, 0x4387, {0xbd, 0xee, 0xd6, 0x47, 0xd7, 0xbd, 0xe4, 0x2a}};
constexpr guid transform_audio_decoder{0x9ea73fb4, 0xef7a, 0x4559, {0x8d, 0x5d, 0x71, 0x9d, 0x8f, 0x04, 0x26, 0xc7}};
constexpr guid transform_audio_encoder{0x91c64bd0, 0xf91e, 0x4d8c, {0x92, 0x76, 0xdb, 0x24, 0x82, 0x79, 0xd9, 0x75}};
}  // namespace media_guids

// Sample times and durations count units of 100 ns, as Windows' do.
constexpr std::int64_t time_units_per_second = 10000000;

// A picture's width and height in pixels.
struct picture_size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const picture_size&, const picture_size&) = default;
};

// A frame rate or a pixel aspect ratio: numerator over denominator.
struct rational {
  std::uint32_t num = 0;
  std::uint32_t den = 0;
  friend bool operator==(const rational&, const rational&) = default;
};

// The attributes of a media type the commands read or set.
enum class media_key : std::uint32_t {
  major_type,             // guid
  subtype,                // guid
  frame_size,             // u64: width << 32 | height
  frame_rate,             // u64: numerator << 32 | denominator
  pixel_aspect_ratio,     // u64
  video_rotation,         // u32, degrees
  interlace_mode,         // u32
  default_stride,         // u32 (a signed stride stored as its bits)
  yuv_matrix,             // u32
  nominal_range,          // u32
  all_samples_independent,// u32
  avg_bitrate,            // u32, bits per second
  mpeg2_profile,          // u32
  geometric_aperture,     // blob
  minimum_display_aperture, // blob
  audio_channels,         // u32
  audio_samples_per_second, // u32
  audio_bits_per_sample,  // u32
  audio_block_alignment,  // u32
  audio_avg_bytes_per_second, // u32
  aac_payload_type,       // u32
  aac_profile_level,      // u32
  user_data,              // blob (codec configuration)
  // Encoder settings (Windows' codec API properties), handed to the sink writer with an input type.
  rate_control_mode,      // u32: 0 constant bit rate, 1 peak-constrained VBR, 2 unconstrained VBR, 3 quality
  mean_bit_rate,          // u32, bits per second
  quality_vs_speed,       // u32, 0 (fastest) … 100 (best)
  gop_size,               // u32, frames from one key frame to the next
  // The short name of a codec that has no subtype of its own (bytes, no NUL). Windows never
  // sets it; the Linux reader names such codecs after their decoder.
  codec_name,             // blob
};

// A media type: a small attribute bag, as Windows' media types are.
class media_type {
 public:
  void set_guid(media_key key, const guid& value);
  void set_u32(media_key key, std::uint32_t value);
  void set_u64(media_key key, std::uint64_t value);
  void set_blob(media_key key, std::vector<std::uint8_t> value);
  // s_ok, or mf_e_attributenotfound when the attribute is absent or of another kind.
  hresult get_guid(media_key key, guid& value) const;
  hresult get_u32(media_key key, std::uint32_t& value) const;
  hresult get_u64(media_key key, std::uint64_t& value) const;
  hresult get_blob(media_key key, std::vector<std::uint8_t>& value) const;
  // frame_size, frame_rate and pixel_aspect_ratio hold two 32-bit values in one 64-bit
  // attribute, the first in the high half, as Windows keeps them; these read and write them whole.
  void set_frame_size(picture_size size);
  hresult get_frame_size(picture_size& size) const;
  void set_rational(media_key key, rational value);
  hresult get_rational(media_key key, rational& value) const;
  bool has(media_key key) const;
  void clear() { entries_.clear(); }

 private:
  struct entry {
    media_key key;
    enum class kind { guid_value, u32_value, u64_value, blob_value } type;
    guid g;
    std::uint64_t number = 0;
    std::vector<std::uint8_t> blob;
  };
  const entry* find(media_key key) const;
  entry& slot(media_key key);
  std::vector<entry> entries_;
};

}  // namespace vortaline::media
