// --imagem-info: the description of a picture file, as one JSON line. It makes its own imaging factory.
#include "media/commands/registry.h"

namespace vortaline::media {

const command_row& imagem_info_command() {
  static constexpr command_row row{
    .command = VORTALINE_OS_TEXT("--imagem-info"),
    .positional = 1,
    .condition = nullptr,
    .default_limit_s = 60,
    .handler = nullptr,
    .usage = "--imagem-info <arq>",
  };
  return row;
}

}  // namespace vortaline::media
