// --sondar: the capability probe: what this machine's media platform can do, as one JSON line. It starts
// the platform itself, because it reports a failure to start as a reason instead of ending.
#include "media/commands/registry.h"

namespace vortaline::media {

const command_row& sondar_command() {
  static constexpr command_row row{
    .command = VORTALINE_OS_TEXT("--sondar"),
    .positional = -1,
    .condition = nullptr,
    .default_limit_s = 40,
    .handler = nullptr,
    .usage = "--sondar",
  };
  return row;
}

}  // namespace vortaline::media
