// The platform's start on Linux: FFmpeg's libraries are linked, so there is nothing to load.
extern "C" {
#include <libavutil/log.h>
}

#include "media/platform/loading.h"

namespace vortaline::media {
namespace {
bool started = false;
}  // namespace

hresult start_media_platform(start_failure*) {
  // The libraries' own messages would land on standard error, which is the protocol stream of
  // the picture-streaming commands; the converter reports through its own lines only.
  av_log_set_level(AV_LOG_QUIET);
  started = true;
  return s_ok;
}

bool media_platform_started() { return started; }
void stop_media_platform() { started = false; }

bool is_n_edition() { return false; }

// Not a Windows: no version to give.
std::string windows_version_text() { return {}; }

}  // namespace vortaline::media
