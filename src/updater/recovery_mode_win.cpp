#include "updater/recovery_mode.h"
#include "updater/updater_system_win.h"

namespace vortaline::updater {

std::uint32_t run_recovery_mode(const program_location& where) {
  windows_updater_system system(where.install_folder);
  return run_recovery(system);
}

}  // namespace vortaline::updater
