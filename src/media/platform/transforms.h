#pragma once
// Transform listing: whether the platform has a codec for a media type.
#include "media/platform/media_types.h"

namespace vortaline::media {

enum class transform_match { input, output };  // input: decoders; output: encoders

// True when the platform lists at least one transform of `category` for the type, matched as
// input (decoders) or output (encoders). False while the media platform is not started.
bool transform_listed(const guid& category, const guid& major, const guid& subtype, transform_match match);

// True when the platform has its MPEG-4 writer (on Windows, "mfmp4srcsnk.dll" in the system folder).
bool mp4_writer_available();

}  // namespace vortaline::media
