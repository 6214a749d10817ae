// --info: the description of a media file, as one JSON line.
#include "media/commands/registry.h"

namespace vortaline::media {

const command_row& info_command() {
  static constexpr command_row row{
    .command = VORTALINE_OS_TEXT("--info"),
    .positional = 1,
    .condition = nullptr,
    .default_limit_s = 60,
    .handler = nullptr,
    .usage = "--info <arq>",
    .needs_media_platform = true,
  };
  return row;
}

}  // namespace vortaline::media
