// The internal modes. The orchestrator and the applier are not built yet: each refuses before
// touching the installation.
#include "common/exit_codes.h"
#include "updater/elevation_win.h"
#include "updater/swap_fs_win.h"
#include "updater/updater.h"
#include "updater/work_folder_win.h"

namespace vortaline::updater {

std::uint32_t run_orchestrator_mode(const program_location&, std::u16string_view) { return exit_update_refused; }

std::uint32_t run_applier_mode(const program_location&, const applier_arguments&) { return exit_update_refused; }

// Replays a journal an interrupted update left behind. Reports only through its exit code.
std::uint32_t run_recovery_mode(const program_location& where) {
  if (!update_location_allowed(where.install_folder)) return exit_update_refused;
  update_paths paths = make_update_paths(where.install_folder);
  switch (take_update_lock(paths)) {
    case 0: return exit_update_locked;
    case 1: break;
    default: return exit_update_refused;
  }
  recovery_outcome outcome = recover_journal(paths);
  release_update_lock(paths, true);  // the work folder goes when it is empty
  return recovery_exit_code(outcome.result);
}

}  // namespace vortaline::updater

namespace vortaline::updater {

// No journal can exist before the updater is built: the gate is always open.
std::uint32_t run_update_gate(const program_location&) { return 0; }

}  // namespace vortaline::updater
