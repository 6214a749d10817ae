#pragma once
// Recovery mode ("--vortaline-recuperar"): replays the journal an interrupted update left
// behind. It reports only through its exit code.
#include <cstdint>

#include "common/program_location.h"
#include "updater/updater_system.h"

namespace vortaline::updater {

// The sequence: the location check, the update lock, the replay, the lock released (the work
// folder goes when it is empty). Returns the exit code.
std::uint32_t run_recovery(updater_system& system);

// The mode on the real install folder (Windows). The entry sequence has already checked the
// install folder and made the system folder current.
std::uint32_t run_recovery_mode(const program_location& where);

}  // namespace vortaline::updater
