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
// The short name of the codec's descriptor in upper case ("VORBIS", "THEORA", "ADPCM_MS"), for
// a codec that has neither a FOURCC of its own in the table (video) nor one stored in the file
// (`codec_tag`: "cvid", "div3"); empty for those, which the subtype names, and for a codec FFmpeg
// does not describe. A name the converter's table gives an audio subtype comes first; this one
// names the others.
std::vector<std::uint8_t> unlisted_codec_name(AVCodecID id, std::uint32_t codec_tag);
}  // namespace vortaline::media
