// --imagem-info: the description of a picture file, as one JSON line. It makes its own imaging factory.
#include "media/commands/registry.h"
#include "media/image_commands.h"
#include "media/platform_start.h"

namespace vortaline::media {
namespace {

int image_info_handler(job_control&, const midia_arguments& arguments) {
  std::unique_ptr<image_factory> factory;
  if (int e = require_image_factory(&factory)) return e;
  return image_info(*factory, arguments.positional[0]);
}

}  // namespace

const command_row& imagem_info_command() {
  static constexpr command_row row{
    .command = VORTALINE_OS_TEXT("--imagem-info"),
    .positional = 1,
    .condition = nullptr,
    .default_limit_s = 60,
    .handler = image_info_handler,
    .usage = "--imagem-info <arq>",
  };
  return row;
}

}  // namespace vortaline::media
