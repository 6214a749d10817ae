#pragma once
#include <cstdint>

#include "common/program_location.h"

namespace vortaline::launcher {

// The launch mode's fixed sequence once the update gate let the start go on: runtime and
// application checks, the files to open, current folder, then single-instance coordination.
std::uint32_t run_launch_mode(const program_location& where);

}  // namespace vortaline::launcher
