#pragma once
// The source reader: a media file read stream by stream, decoded to the types the caller asks for.
#include <cstdint>
#include <memory>
#include <string>

#include "media/platform/os_text.h"
#include "media/platform/media_types.h"
#include "media/platform/samples.h"

namespace vortaline::media {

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

}  // namespace vortaline::media
