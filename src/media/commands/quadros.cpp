// --quadros: every frame of a video from a start time: picture records on standard output, protocol lines
// on standard error; the time limit is re-armed after each frame.
#include "media/commands/registry.h"
#include "media/frame_stream.h"

namespace vortaline::media {

namespace {

int frames(job_control& job, const midia_arguments& a) {
  return run_frame_command(job, a.positional[0], {.mode = frame_mode::frames, .size = a.largura, .inicio_ms = a.inicio_ms});
}

}  // namespace

const command_row& quadros_command() {
  static constexpr command_row row{
    .command = VORTALINE_OS_TEXT("--quadros"),
    .positional = 1,
    .condition = nullptr,
    .default_limit_s = 21600,
    .handler = frames,
    .usage = "--quadros <arq> --inicio-ms N --largura N",
    .stream = protocol_stream::standard_error,
    .frame_window = true,
    .needs_media_platform = true,
  };
  return row;
}

}  // namespace vortaline::media
