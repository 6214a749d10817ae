#include "updater/recovery_mode.h"

#include "common/exit_codes.h"

namespace vortaline::updater {

std::uint32_t run_recovery(updater_system& system) {
  if (!system.update_location_allowed()) return exit_update_refused;
  switch (system.take_update_lock()) {
    case lock_result::held: return exit_update_locked;
    case lock_result::taken: break;
    case lock_result::refused: return exit_update_refused;
  }
  recovery_outcome outcome = system.recover_journal();
  system.release_update_lock(true);
  return recovery_exit_code(outcome);
}

}  // namespace vortaline::updater
