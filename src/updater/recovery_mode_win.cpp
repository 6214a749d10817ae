#include "updater/recovery_mode.h"
#include "common/exit_codes.h"
#include "updater/install_location_win.h"
#include "updater/updater_system_win.h"

namespace vortaline::updater {

std::uint32_t run_recovery_mode(const program_location& where) {
  // Every path of the mode is built from the folder resolved here, never from the path the
  // program was started by.
  const std::u16string install_folder = settled_install_folder(where.module_path);
  if (install_folder.empty()) return exit_update_refused;
  windows_updater_system system(install_folder);
  return run_recovery(system);
}

}  // namespace vortaline::updater
