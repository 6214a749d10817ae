#pragma once
// Starting the updater's own modes as child processes, elevated through the UAC prompt or with
// the user's rights, and waiting for their exit codes.
#include <windows.h>

#include <string>

#include "common/handle_win.h"

namespace vortaline::updater {

struct child_process {
  unique_handle process;
  DWORD error = 0;  // when there is no process
};

// `arguments` is the already quoted argument text. Both start the child in the system folder.
child_process start_unelevated(const std::u16string& program, const std::u16string& arguments);
child_process start_elevated(const std::u16string& program, const std::u16string& arguments);

inline constexpr DWORD exit_code_still_running = 259;  // STILL_ACTIVE

// The child's exit code, or 259 when it has not ended within `milliseconds`.
DWORD wait_exit_code(HANDLE process, DWORD milliseconds);

}  // namespace vortaline::updater
