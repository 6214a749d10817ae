// --imagem: converts a picture (one frame of it) to PNG, reduced and turned upright. It makes its own
// imaging factory.
#include "media/commands/registry.h"

namespace vortaline::media {

const command_row& imagem_command() {
  static constexpr command_row row{
    .command = VORTALINE_OS_TEXT("--imagem"),
    .positional = 2,
    .condition = nullptr,
    .default_limit_s = 60,
    .handler = nullptr,
    .usage = "--imagem <entrada> <saida.png> [--quadro N] [--maior-lado N]",
  };
  return row;
}

}  // namespace vortaline::media
