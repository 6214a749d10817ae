#pragma once
// Media subtypes and FFmpeg codec identifiers, both ways.
extern "C" {
#include <libavcodec/codec_id.h>
}

#include <cstdint>
#include <vector>

#include "media/platform/media_types.h"

namespace vortaline::media {
AVCodecID codec_id_for_subtype(const guid& subtype);
// The subtype Windows reports for a stream of this codec; a FOURCC-style subtype made from the
// codec's tag when there is no table entry.
guid subtype_for_codec(AVCodecID id, std::uint32_t codec_tag);
// For a codec the subtype table does not list: the short name of its descriptor in upper case
// ("VORBIS", "THEORA"); empty for a listed codec or one FFmpeg does not describe.
std::vector<std::uint8_t> unlisted_codec_name(AVCodecID id);
}  // namespace vortaline::media
