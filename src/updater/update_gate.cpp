#include "updater/update_gate.h"

namespace vortaline::updater {

// No journal can exist before the applier is built: the gate is always open.
std::uint32_t run_gate(updater_system&) { return 0; }

}  // namespace vortaline::updater
