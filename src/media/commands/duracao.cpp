// --duracao: the duration of a media file, as a "duracao" line.
#include "media/commands/registry.h"

namespace vortaline::media {

const command_row& duracao_command() {
  static constexpr command_row row{
    .command = VORTALINE_OS_TEXT("--duracao"),
    .positional = 1,
    .condition = nullptr,
    .default_limit_s = 60,
    .handler = nullptr,
    .usage = "--duração <arq>",
    .needs_media_platform = true,
  };
  return row;
}

}  // namespace vortaline::media
