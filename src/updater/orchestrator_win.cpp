#include "updater/orchestrator.h"
#include "updater/updater_system_win.h"

namespace vortaline::updater {

std::uint32_t run_orchestrator_mode(const program_location& where, std::u16string_view intent_path) {
  windows_updater_system system(where.install_folder);
  return run_orchestrator(system, intent_path);
}

}  // namespace vortaline::updater
