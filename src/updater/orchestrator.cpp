#include "updater/orchestrator.h"

#include "common/exit_codes.h"

namespace vortaline::updater {

std::uint32_t run_orchestrator(updater_system&, std::u16string_view) { return exit_update_refused; }

}  // namespace vortaline::updater
