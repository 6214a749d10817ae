/*
 * Binds platform_texts() to the Linux table, with no run-time check.
 */
#include "media/system_texts.h"

namespace vortaline::media {

const system_texts& platform_texts() { return linux_system_texts; }

}  // namespace vortaline::media
