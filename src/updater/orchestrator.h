#pragma once
// Orchestrator mode ("--vortaline-orquestrar"), started by the desktop application to drive an
// update. Not built yet: it refuses before touching the installation.
#include <cstdint>
#include <string_view>

#include "common/program_location.h"
#include "updater/updater_system.h"

namespace vortaline::updater {

// The sequence; returns the exit code.
std::uint32_t run_orchestrator(updater_system& system, std::u16string_view intent_path);

// The mode on the real install folder (Windows). The entry sequence has already checked the
// install folder, started Winsock and made the system folder current.
std::uint32_t run_orchestrator_mode(const program_location& where, std::u16string_view intent_path);

}  // namespace vortaline::updater
