/*
 * Binds platform_texts() to the Windows table, with no run-time check.
 */
#include "media/system_texts.h"

namespace vortaline::media {

const system_texts& platform_texts() { return windows_system_texts; }

}  // namespace vortaline::media
