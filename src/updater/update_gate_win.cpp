#include "updater/update_gate.h"
#include "updater/updater_system_win.h"

namespace vortaline::updater {

std::uint32_t run_update_gate(const program_location& where) {
  windows_updater_system system(where.install_folder);
  return run_gate(system);
}

}  // namespace vortaline::updater
