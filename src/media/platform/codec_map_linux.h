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
// every codec but those the table reports by a FOURCC of their own (video); empty for those and
// for a codec FFmpeg does not describe. A name the converter's table gives an audio subtype
// comes first; this one names the others.
std::vector<std::uint8_t> unlisted_codec_name(AVCodecID id);
}  // namespace vortaline::media
