#pragma once
#include <cstdint>

namespace vortaline::exe {

// The entry sequence of every run: library search, taskbar identity, own location, the install
// folder rule, then the mode chosen by the command line (the launch mode behind the update
// gate). Returns the process exit code.
std::uint32_t run_vortaline();

}  // namespace vortaline::exe
