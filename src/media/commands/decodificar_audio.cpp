// --decodificar-audio: decodes the audio of a media file to a WAV file.
#include "media/commands/registry.h"

namespace vortaline::media {

namespace {

// --canais and --taxa both at least 1.
bool decode_options(const midia_arguments& a) { return a.canais >= 1 && a.taxa >= 1; }

}  // namespace

const command_row& decodificar_audio_command() {
  static constexpr command_row row{
    .command = VORTALINE_OS_TEXT("--decodificar-audio"),
    .positional = 2,
    .condition = decode_options,
    .default_limit_s = 21600,
    .handler = nullptr,
    .usage = "--decodificar-audio <entrada> <saida.wav> --canais N --taxa N",
    .needs_media_platform = true,
  };
  return row;
}

}  // namespace vortaline::media
