#pragma once
// The updater: the internal modes of Vortaline.exe (orchestrator, applier, recovery) and the
// update gate of its launch mode.
#include <cstdint>
#include <string_view>

#include "common/program_location.h"

namespace vortaline::updater {

struct applier_arguments {
  std::u16string_view intent_path;
  std::u16string_view port;
  std::u16string_view secret;
};

// Each mode returns the process exit code. The entry sequence has already checked the install
// folder, started Winsock where the mode needs it and made the system folder current.
std::uint32_t run_orchestrator_mode(const program_location& where, std::u16string_view intent_path);
// The port and secret are already checked.
std::uint32_t run_applier_mode(const program_location& where, const applier_arguments& args);
std::uint32_t run_recovery_mode(const program_location& where);

}  // namespace vortaline::updater

namespace vortaline::updater {

// The launch mode's update gate: 0 lets the start continue; any other value is the exit code
// that ends the run (after the gate's own message box).
std::uint32_t run_update_gate(const program_location& where);

}  // namespace vortaline::updater
