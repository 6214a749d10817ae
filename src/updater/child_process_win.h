#pragma once
// Starting the updater's own modes as child processes, elevated through the UAC prompt or with
// the user's rights, in the system folder.
#include <windows.h>

#include <string>

#include "installation/process_start_win.h"

namespace vortaline::updater {

using child_process = installation::started_process;
using installation::wait_exit_code;

// `arguments` is the already quoted argument text. Both start the child in the system folder.
child_process start_unelevated(const std::u16string& program, const std::u16string& arguments);
child_process start_elevated(const std::u16string& program, const std::u16string& arguments);

}  // namespace vortaline::updater
