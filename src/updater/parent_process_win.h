#pragma once
// The process that started this one. An elevated process is shown as the child of the process that
// asked for the elevation, so for the applier this is its orchestrator either way.
#include <cstdint>

namespace vortaline::updater {

// The parent's process id from the system's process list; 0 when it cannot be read.
std::uint32_t parent_process_id();

}  // namespace vortaline::updater
