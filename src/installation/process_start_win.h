#pragma once
// Starting a process of the installation: the one place that calls CreateProcessW and the
// elevated ShellExecuteExW, for the Java runtime, the updater's modes and the reopened program.
#include <windows.h>

#include <string>
#include <string_view>

#include "common/handle_win.h"
#include "common/windows_errors.h"

namespace vortaline::installation {

// How the new process starts. By default it inherits nothing, has this process's environment
// and standard handles, and runs in `folder`.
struct process_options {
  std::u16string_view folder;
  // The handles it inherits, and only these; none without a list.
  attribute_list* inherited = nullptr;
  // Standard input, and standard output and error alike, when set.
  HANDLE std_input = nullptr;
  HANDLE std_output = nullptr;
  // The taskbar identity (the app user model ID), when set.
  const wchar_t* app_id = nullptr;
  // A UTF-16 environment block, or none for this process's environment.
  const wchar_t* environment = nullptr;
};

struct started_process {
  unique_handle process;
  DWORD id = 0;
  DWORD error = 0;  // when there is no process
};

// `command_line` is the whole line, the program quoted first.
started_process start_process(const std::u16string& program, const std::u16string& command_line,
                              const process_options& options);

// Through the UAC prompt, hidden, in `folder`; `arguments` is the already quoted argument text
// without the program. Error 1223 when the user declined.
started_process start_elevated(const std::u16string& program, const std::u16string& arguments,
                               const std::u16string& folder);

// The process's exit code, or 259 when it has not ended within `milliseconds`.
DWORD wait_exit_code(HANDLE process, DWORD milliseconds);

}  // namespace vortaline::installation
