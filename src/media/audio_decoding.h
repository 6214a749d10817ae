#pragma once
// "--decodificar-audio": the first audio track of a media file decoded into a 16-bit PCM WAV file
// with the asked channel count and sample rate.
#include "media/midia_arguments.h"

namespace vortaline::media {

constexpr int decode_channels_min = 1;
constexpr int decode_channels_max = 2;
constexpr int decode_rate_min = 8000;
constexpr int decode_rate_max = 192000;

int decode_audio_command(const midia_arguments& arguments);

}  // namespace vortaline::media
