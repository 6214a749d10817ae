#pragma once
// What a media file holds: its first video and audio streams, their counts, the duration and
// the rotation, as every media command needs them, and the detailed line of "--info"
// (commands/info.cpp, commands/duracao.cpp).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "media/json_builder.h"
#include "media/platform/os_text.h"
#include "media/platform/platform.h"

namespace vortaline::media {

// Streams are examined up to this index; a file with more is flagged.
constexpr std::uint32_t last_examined_stream = 63;

struct source_description {
  std::unique_ptr<source_reader> reader;  // open after describe_source succeeded
  std::int32_t video_stream = -1;
  std::int32_t audio_stream = -1;
  std::int64_t duration = 0;  // 100-ns units; 0 when unknown
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t rate_num = 0;
  std::uint32_t rate_den = 0;
  std::uint32_t rotation_attr = 0;  // degrees, as the platform reports the stream
  std::uint32_t par_num = 1;
  std::uint32_t par_den = 1;
  std::uint32_t video_streams = 0;
  std::uint32_t audio_streams = 0;
  std::int32_t stream_limit_reached = 0;
  std::uint32_t channels = 0;
  std::uint32_t sample_rate = 0;
  char video_codec[8] = {};
  char audio_codec[8] = {};
};

// Opens the file with a source reader (colour conversion allowed) and describes it. 0, or
// ENTRADA_ILEGIVEL with the reader's HRESULT when the file cannot be opened.
// What the command wants of the file: its message names it when the file does not open.
enum class source_purpose { video, audio };
int describe_source(const os_string& path, source_description& description,
                    source_purpose purpose = source_purpose::video);
// The stream scan and the duration, on the reader already in `description`.
void describe_streams(source_description& description);

// 0, 90, 180 or 270: the MP4 track matrix when it is a plain rotation, else the rotation the
// platform reports when it is one of those, else 0.
int source_rotation(const os_string& path, const source_description& description);
int choose_rotation(int mp4_rotation, std::uint32_t rotation_attr);

// A short codec name ("H264", "AAC", "?") for a media subtype.
constexpr std::size_t codec_name_capacity = 8;
void subtype_codec_name(const guid& subtype, char (&name)[codec_name_capacity]);

// The message shown when the platform has no decoder for a video's codec.
constexpr std::size_t decoder_reason_capacity = 420;
void video_decoder_reason(const char* codec, char (&reason)[decoder_reason_capacity]);
// A refusal of the decoded video type: the reader has no decoder for the format (Windows' two
// answers for it), or it has one that cannot read this stream (damaged headers).
bool no_video_decoder(hresult hr);
// The reason for either: the missing decoder's, or the reading that could not be prepared.
void video_decoding_reason(hresult hr, const char* codec, char (&reason)[decoder_reason_capacity]);

// Display size after pixel aspect and rotation, rounded.
struct display_size {
  long largura = 0;
  long altura = 0;
};
display_size display_dimensions(const source_description& description, int rotation);

// The detailed line of "--info" for a described file, without its "\n". Asks the reader for
// decoded pictures to learn whether the first video stream can be decoded.
void build_info_line(json_builder& json, source_description& description, int rotation);
// The line for a file that cannot be read, with the reason.
void build_unreadable_line(json_builder& json, const char* reason);

}  // namespace vortaline::media
