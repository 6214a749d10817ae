#include "updater/applier.h"

#include "common/exit_codes.h"

namespace vortaline::updater {

std::uint32_t run_applier(updater_system&, const applier_arguments&) { return exit_update_refused; }

}  // namespace vortaline::updater
