// --video: a video compressed into an MP4 file with one H.264 track and, when the input has
// sound, one AAC track (media/video_job.h).
#include "media/commands/registry.h"
#include "media/video_job.h"

namespace vortaline::media {
namespace {

// --kbps-video present and at least 50.
bool video_options(const midia_arguments& a) { return a.kbps_video_present && a.kbps_video >= 50; }

}  // namespace

const command_row& video_command() {
  static constexpr command_row row{
    .command = VORTALINE_OS_TEXT("--video"),
    .positional = 2,
    .condition = video_options,
    .default_limit_s = 21600,
    .handler = run_video_command,
    .usage = "--video <entrada> <saida> --lado N --kbps-video N --kbps-audio N [--hardware]",
    .needs_media_platform = true,
    .output_argument = 1,
  };
  return row;
}

}  // namespace vortaline::media
