// The internal modes are not built yet: each refuses before touching the installation.
#include "common/exit_codes.h"
#include "updater/updater.h"

namespace vortaline::updater {

std::uint32_t run_orchestrator_mode(const program_location&, std::u16string_view) { return exit_update_refused; }

std::uint32_t run_applier_mode(const program_location&, const applier_arguments&) { return exit_update_refused; }

std::uint32_t run_recovery_mode(const program_location&) { return exit_update_refused; }

}  // namespace vortaline::updater

namespace vortaline::updater {

// No journal can exist before the updater is built: the gate is always open.
std::uint32_t run_update_gate(const program_location&) { return 0; }

}  // namespace vortaline::updater
