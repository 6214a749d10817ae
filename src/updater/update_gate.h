#pragma once
// The launch mode's update gate, passed before anything else of a start. Not built yet: the
// gate is open.
#include <cstdint>

#include "common/program_location.h"
#include "updater/updater_system.h"

namespace vortaline::updater {

// 0 lets the start continue; any other value is the exit code that ends the run (after the
// gate's own message box).
std::uint32_t run_gate(updater_system& system);

// The gate on the real install folder (Windows).
std::uint32_t run_update_gate(const program_location& where);

}  // namespace vortaline::updater
