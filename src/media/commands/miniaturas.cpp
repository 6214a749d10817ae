// --miniaturas: thumbnails of a video: picture records on standard output, protocol lines on standard error.
#include "media/commands/registry.h"

namespace vortaline::media {

namespace {

// --quantas at least 1.
bool thumbnail_options(const midia_arguments& a) { return a.quantas >= 1; }

}  // namespace

const command_row& miniaturas_command() {
  static constexpr command_row row{
    .command = VORTALINE_OS_TEXT("--miniaturas"),
    .positional = 1,
    .condition = thumbnail_options,
    .default_limit_s = 900,
    .handler = nullptr,
    .usage = "--miniaturas <arq> --quantas N --altura N",
    .stream = protocol_stream::standard_error,
    .needs_media_platform = true,
  };
  return row;
}

}  // namespace vortaline::media
