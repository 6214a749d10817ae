// --imagem: converts a picture (one frame of it) to PNG, reduced and turned upright. It makes its own
// imaging factory.
#include "media/commands/registry.h"
#include "media/image_commands.h"
#include "media/platform_start.h"

namespace vortaline::media {
namespace {

int image_handler(job_control& job, const midia_arguments& arguments) {
  std::unique_ptr<image_factory> factory;
  if (int e = require_image_factory(&factory)) return e;
  return image_to_png(job, *factory, arguments.positional[0], arguments.positional[1], arguments.quadro,
                      arguments.maior_lado);
}

}  // namespace

const command_row& imagem_command() {
  static constexpr command_row row{
    .command = VORTALINE_OS_TEXT("--imagem"),
    .positional = 2,
    .condition = nullptr,
    .default_limit_s = 60,
    .handler = image_handler,
    .usage = "--imagem <entrada> <saida.png> [--quadro N] [--maior-lado N]",
    .output_argument = 1,
  };
  return row;
}

}  // namespace vortaline::media
