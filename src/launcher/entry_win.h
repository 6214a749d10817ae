#pragma once
#include <cstdint>

#include "common/program_location.h"

namespace vortaline::launcher {

// The entry sequence of every run: library search, taskbar identity, own location, the install
// folder rule, then the mode chosen by the command line. Returns the process exit code.
std::uint32_t run_vortaline();

// The launch mode's fixed sequence: update gate, runtime and application checks, the files to
// open, current folder, then single-instance coordination.
std::uint32_t run_launch_mode(const program_location& where);

}  // namespace vortaline::launcher
