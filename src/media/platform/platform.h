#pragma once
// The media platform interface: what the converter's commands need from a media platform,
// shaped after the calls they make on Windows (Media Foundation source reader and sink writer,
// codec transforms, the imaging component, the account-bound vault). The Windows build passes
// the calls to Windows' own components; the Linux build gives the same behaviour on FFmpeg's
// libraries and answers with the HRESULT a Windows component would give for the same situation.
// The command code never knows which platform it runs on.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/os_text.h"

namespace vortaline::media {

using hresult = std::uint32_t;
constexpr hresult s_ok = 0;
constexpr bool failed(hresult hr) { return static_cast<std::int32_t>(hr) < 0; }

// HRESULTs the commands tell apart.
constexpr hresult e_notimpl = 0x80004001;
constexpr hresult e_nointerface = 0x80004002;
constexpr hresult e_pointer = 0x80004003;
constexpr hresult e_fail = 0x80004005;
constexpr hresult e_outofmemory = 0x8007000E;
constexpr hresult e_invalidarg = 0x80070057;
constexpr hresult e_file_not_found = 0x80070002;
constexpr hresult mf_e_invalidmediatype = 0xC00D36B4;
constexpr hresult mf_e_invalidstreamnumber = 0xC00D36B3;
constexpr hresult mf_e_unsupported_byte_stream_type = 0xC00D36C4;
constexpr hresult mf_e_attributenotfound = 0xC00D36E6;
constexpr hresult mf_e_buffertoosmall = 0xC00D36B1;
constexpr hresult mf_e_topo_codec_not_found = 0xC00D5212;
constexpr hresult mf_e_transform_type_not_set = 0xC00D6D60;
constexpr hresult wincodec_err_componentnotfound = 0x88982F50;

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
constexpr guid transform_audio_encoder{0x91c64bd0, 0xf91e, 0x4d8c, {0x92, 0x75, 0x32, 0x5f, 0x13, 0x95, 0xc3, 0x22}};
}  // namespace media_guids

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

// A sample buffer. lock gives the bytes; lock_2d gives the first scan line and the pitch, or
// e_nointerface when the buffer has no 2-D form (the caller then uses lock and the stride).
class media_buffer {
 public:
  virtual ~media_buffer() = default;
  virtual hresult lock(std::uint8_t** data, std::uint32_t* max_length, std::uint32_t* current_length) = 0;
  virtual hresult unlock() = 0;
  virtual hresult lock_2d(std::uint8_t** scan0, std::int32_t* pitch) = 0;
  virtual hresult unlock_2d() = 0;
  virtual hresult set_current_length(std::uint32_t length) = 0;
  virtual std::uint32_t current_length() const = 0;
};

// A media sample: time stamp and duration in 100-ns units, and its buffers.
class media_sample {
 public:
  virtual ~media_sample() = default;
  virtual hresult sample_time(std::int64_t* time) const = 0;
  virtual hresult set_sample_time(std::int64_t time) = 0;
  virtual hresult sample_duration(std::int64_t* duration) const = 0;
  virtual hresult set_sample_duration(std::int64_t duration) = 0;
  virtual std::uint32_t buffer_count() const = 0;
  // One buffer with every byte of the sample.
  virtual hresult contiguous_buffer(std::shared_ptr<media_buffer>* buffer) = 0;
  virtual hresult add_buffer(std::shared_ptr<media_buffer> buffer) = 0;
};

hresult create_sample(std::unique_ptr<media_sample>* sample);
hresult create_memory_buffer(std::uint32_t max_length, std::shared_ptr<media_buffer>* buffer);

// Stream indices and flags of the source reader (Windows' values).
constexpr std::uint32_t reader_first_video_stream = 0xFFFFFFFC;
constexpr std::uint32_t reader_first_audio_stream = 0xFFFFFFFD;
constexpr std::uint32_t reader_any_stream = 0xFFFFFFFE;
constexpr std::uint32_t reader_all_streams = 0xFFFFFFFE;
constexpr std::uint32_t reader_media_source = 0xFFFFFFFF;
constexpr std::uint32_t readerf_error = 0x1;
constexpr std::uint32_t readerf_endofstream = 0x2;
constexpr std::uint32_t readerf_newstream = 0x4;
constexpr std::uint32_t readerf_nativemediatypechanged = 0x10;
constexpr std::uint32_t readerf_currentmediatypechanged = 0x20;
constexpr std::uint32_t readerf_streamtick = 0x100;

struct source_reader_options {
  bool advanced_video_processing = true;  // the reader may convert colours and scale
  bool hardware_transforms = false;
};

// Reads a media file stream by stream, decoding to the types the caller asks for.
class source_reader {
 public:
  virtual ~source_reader() = default;
  // Native type `type_index` of `stream`; mf_e_invalidstreamnumber past the last stream,
  // a 'no more types' error past the last type.
  virtual hresult native_media_type(std::uint32_t stream, std::uint32_t type_index, media_type* type) = 0;
  virtual hresult current_media_type(std::uint32_t stream, media_type* type) = 0;
  // Asks for decoded output of this type (NV12 or RGB32 at a size; 16-bit PCM at a rate and
  // channel count); mf_e_topo_codec_not_found or mf_e_invalidmediatype when refused.
  virtual hresult set_current_media_type(std::uint32_t stream, const media_type& type) = 0;
  virtual hresult set_stream_selection(std::uint32_t stream, bool selected) = 0;
  // The next sample of `stream`: the stream it came from, readerf_* flags, its time stamp;
  // `sample` stays empty at the end of the stream or on a gap.
  virtual hresult read_sample(std::uint32_t stream, std::uint32_t* actual_stream, std::uint32_t* flags,
                              std::int64_t* timestamp, std::unique_ptr<media_sample>* sample) = 0;
  // Moves to `position` (100-ns units); the next sample is at or after it.
  virtual hresult set_current_position(std::int64_t position) = 0;
  // The presentation's duration in 100-ns units; mf_e_attributenotfound when it is unknown.
  virtual hresult duration(std::uint64_t* duration) = 0;
  // The stream's language tag ("en", "de"), empty when the file names none.
  virtual hresult stream_language(std::uint32_t stream, std::string* language) = 0;
};

hresult open_source_reader(const os_string& path, const source_reader_options& options,
                           std::unique_ptr<source_reader>* reader);

// Writes an MP4 file with H.264 video and AAC audio streams from uncompressed input.
struct sink_writer_options {
  bool mpeg4_container = true;
  bool disable_throttling = true;
  bool hardware_transforms = false;
};

class sink_writer {
 public:
  virtual ~sink_writer() = default;
  virtual hresult add_stream(const media_type& output_type, std::uint32_t* stream) = 0;
  // The uncompressed type handed in, and encoder settings as attributes of `parameters`.
  virtual hresult set_input_media_type(std::uint32_t stream, const media_type& input_type,
                                       const media_type* parameters) = 0;
  virtual hresult begin_writing() = 0;
  virtual hresult write_sample(std::uint32_t stream, const media_sample& sample) = 0;
  virtual hresult send_stream_tick(std::uint32_t stream, std::int64_t timestamp) = 0;
  virtual hresult finalize() = 0;
};

hresult create_sink_writer(const os_string& path, const sink_writer_options& options, std::unique_ptr<sink_writer>* writer);

// Transform listing: whether the platform has a codec for a type.
enum class transform_match { input, output };  // input: decoders; output: encoders

// The account-bound vault: bytes protected for the current user account, with entropy.
hresult vault_protect(const std::vector<std::uint8_t>& plain, const std::vector<std::uint8_t>& entropy,
                      std::vector<std::uint8_t>* sealed);
hresult vault_unprotect(const std::vector<std::uint8_t>& sealed, const std::vector<std::uint8_t>& entropy,
                        std::vector<std::uint8_t>* plain);

}  // namespace vortaline::media
