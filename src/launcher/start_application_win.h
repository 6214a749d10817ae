#pragma once
// Starting the desktop application: the Java runtime of the installation with its fixed command
// line, a cleaned environment and two inheritable handles; the readiness callback that hands it
// the files; supervision until it ends, and the crash report.
#include <cstdint>
#include <string>

#include "launcher/coordination.h"

namespace vortaline::launcher {

// Entered with the session mutex held by `owner`; releases it on every path once the
// application has called back (or could not). Returns the application's exit code, or 202
// when it could not be started.
std::uint32_t start_application(const std::u16string& install_folder, const file_batch& batch, launch_system& owner);

}  // namespace vortaline::launcher
