// The platform's start on Linux: FFmpeg's libraries are linked, so there is nothing to load.
#include "media/platform/loading.h"

namespace vortaline::media {
namespace {
bool started = false;
}  // namespace

hresult start_media_platform(start_failure*) {
  started = true;
  return s_ok;
}

bool media_platform_started() { return started; }
void stop_media_platform() { started = false; }

bool is_n_edition() { return false; }

}  // namespace vortaline::media
