// --miniaturas: thumbnails of a video: picture records on standard output, protocol lines on standard error.
#include "media/commands/registry.h"
#include "media/frame_stream.h"

namespace vortaline::media {

namespace {

// --quantas at least 1.
bool thumbnail_options(const midia_arguments& a) { return a.quantas >= 1; }

int thumbnails(job_control& job, const midia_arguments& a) {
  return run_frame_command(job, a.positional[0], {.mode = frame_mode::thumbnails, .quantas = a.quantas, .size = a.altura});
}

}  // namespace

const command_row& miniaturas_command() {
  static constexpr command_row row{
    .command = VORTALINE_OS_TEXT("--miniaturas"),
    .positional = 1,
    .condition = thumbnail_options,
    .default_limit_s = 900,
    .handler = thumbnails,
    .usage = "--miniaturas <arq> --quantas N --altura N",
    .stream = protocol_stream::standard_error,
    .needs_media_platform = true,
  };
  return row;
}

}  // namespace vortaline::media
