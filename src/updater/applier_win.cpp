#include "updater/applier.h"
#include "updater/updater_system_win.h"

namespace vortaline::updater {

std::uint32_t run_applier_mode(const program_location& where, const applier_arguments& args) {
  windows_updater_system system(where.install_folder);
  return run_applier(system, args);
}

}  // namespace vortaline::updater
