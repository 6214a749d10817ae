#pragma once
// The media types and settings that every command which decodes to or encodes from PCM asks for.
#include <cstdint>

#include "media/platform/platform.h"

namespace vortaline::media {

// 16-bit interleaved PCM at `rate` with `channels`: what the audio decoding asks the reader to
// deliver and what the AAC encoder is fed. 0, or the recorded error (INTERNO, "falha ao criar o
// tipo PCM") when the type cannot be made.
int make_pcm_type(std::uint32_t rate, std::uint32_t channels, media_type* type);

}  // namespace vortaline::media
