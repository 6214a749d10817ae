/*
 * Starts processes in two ways, directly with chosen handles and environment or elevated through
 * the shell, and reports both in one result type. On success the result owns the process handle,
 * which can be passed to the exit code wait; on failure it carries the error and no process. Only
 * the direct start retries passing failures.
 */
#include "installation/process_start_win.h"

#include <shellapi.h>

#include "common/brief_holds.h"

namespace vortaline::installation {
namespace {

constexpr ULONG shell_execute_mask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;

started_process failed(DWORD error) {
  started_process started;
  started.error = error;
  return started;
}

}  // namespace

started_process start_process(const std::u16string& program, const std::u16string& command_line,
                              const process_options& options) {
  STARTUPINFOEXW startup{};
  // The size must agree with the flag below: the extended structure, which carries the attribute
  // list, is announced only when there is a list.
  startup.StartupInfo.cb = options.inherited ? sizeof startup : sizeof startup.StartupInfo;
  DWORD flags = 0;
  if (options.inherited) {
    startup.lpAttributeList = options.inherited->get();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  // Standard output decides for all three handles; a standard input set without it is ignored.
  if (options.std_output) {
    startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = options.std_input;
    startup.StartupInfo.hStdOutput = options.std_output;
    startup.StartupInfo.hStdError = options.std_output;
  }
  if (options.app_id) {
    startup.StartupInfo.dwFlags |= STARTF_TITLEISAPPID;
    startup.StartupInfo.lpTitle = const_cast<wchar_t*>(options.app_id);
  }
  if (options.environment) flags |= CREATE_UNICODE_ENVIRONMENT;
  // A view need not end with a NUL, so this copy supplies the terminated string that
  // CreateProcessW needs.
  const std::u16string folder(options.folder);
  PROCESS_INFORMATION info{};
  DWORD error = 0;
  // A program file held for a moment (a scanner reading a freshly written program) or a start the
  // system could not set up for a moment is tried again, within the budget of a brief hold.
  const bool started_at_all = retry_passing_failures(
      [&] {
        std::u16string line = command_line;  // CreateProcessW may write into the line
        if (CreateProcessW(w(program), const_cast<wchar_t*>(w(line)), nullptr, nullptr,
                           options.inherited ? TRUE : FALSE, flags, const_cast<wchar_t*>(options.environment),
                           w(folder), &startup.StartupInfo, &info)) {
          return true;
        }
        // Saved at once, because later calls may overwrite the thread's last error before the
        // retry decision or the final report reads it.
        error = GetLastError();
        return false;
      },
      [&] { return error; }, [](std::uint32_t ms) { Sleep(ms); }, is_passing_start_failure);
  if (!started_at_all) return failed(error);
  // Nothing here uses the new thread's handle, so this owner closes it on return; the process
  // handle passes to the result.
  unique_handle thread(info.hThread);
  started_process started;
  started.process.reset(info.hProcess);
  started.id = info.dwProcessId;
  return started;
}

started_process start_elevated(const std::u16string& program, const std::u16string& arguments,
                               const std::u16string& folder) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = shell_execute_mask;
  info.hwnd = nullptr;
  info.lpVerb = L"runas";
  info.lpFile = w(program);
  info.lpParameters = w(arguments);
  info.lpDirectory = w(folder);
  info.nShow = SW_HIDE;
  if (!ShellExecuteExW(&info)) return failed(GetLastError());
  // The shell can report success without a process handle, so that case becomes a failure and a
  // result with no error has a process to wait on.
  if (!info.hProcess) return failed(ERROR_INVALID_HANDLE);
  started_process started;
  started.process.reset(info.hProcess);
  started.id = GetProcessId(info.hProcess);
  return started;
}

DWORD wait_exit_code(HANDLE process, DWORD milliseconds) {
  // A failed wait also reads as still running, and a limit of 0 polls without blocking.
  if (WaitForSingleObject(process, milliseconds) != WAIT_OBJECT_0) return exit_code_still_running;
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) return exit_code_still_running;
  return code;
}

}  // namespace vortaline::installation
