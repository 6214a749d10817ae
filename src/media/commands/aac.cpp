// --aac: encodes a WAV file to AAC in M4A.
#include "media/commands/registry.h"

namespace vortaline::media {

namespace {

// --kbps present (its default of 96 does not count).
bool aac_options(const midia_arguments& a) { return a.kbps_present; }

}  // namespace

const command_row& aac_command() {
  static constexpr command_row row{
    .command = VORTALINE_OS_TEXT("--aac"),
    .positional = 2,
    .condition = aac_options,
    .default_limit_s = 21600,
    .handler = nullptr,
    .usage = "--aac <entrada.wav> <saida.m4a> --kbps N",
    .needs_media_platform = true,
  };
  return row;
}

}  // namespace vortaline::media
