#include "updater/child_process_win.h"

#include <shellapi.h>

#include <vector>

#include "common/command_line.h"
#include "common/system_directory_win.h"

namespace vortaline::updater {
namespace {

constexpr std::size_t child_command_capacity = 131136;
constexpr ULONG shell_execute_mask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;

child_process failed(DWORD error) {
  child_process child;
  child.error = error;
  return child;
}

}  // namespace

child_process start_unelevated(const std::u16string& program, const std::u16string& arguments) {
  std::u16string folder;
  if (!system_folder(folder)) return failed(GetLastError());
  std::vector<char16_t> quoted(quoted_argument_capacity);
  std::size_t quoted_length = quote_argument(program, quoted.data());
  if (quoted_length == 0 || quoted_length + 1 + arguments.size() + 1 > child_command_capacity) {
    return failed(ERROR_BAD_LENGTH);
  }
  std::u16string line(quoted.data(), quoted_length);
  line += u' ';
  line += arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(w(program), const_cast<wchar_t*>(w(line)), nullptr, nullptr, FALSE, 0, nullptr, w(folder),
                      &startup, &info)) {
    return failed(GetLastError());
  }
  unique_handle thread(info.hThread);
  child_process child;
  child.process.reset(info.hProcess);
  return child;
}

child_process start_elevated(const std::u16string& program, const std::u16string& arguments) {
  std::u16string folder;
  if (!system_folder(folder)) return failed(GetLastError());
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = shell_execute_mask;
  info.hwnd = nullptr;
  info.lpVerb = L"runas";
  info.lpFile = w(program);
  info.lpParameters = w(arguments);
  info.lpDirectory = w(folder);
  info.nShow = SW_HIDE;
  if (!ShellExecuteExW(&info)) return failed(GetLastError());  // 1223: the user declined
  if (!info.hProcess) return failed(ERROR_INVALID_HANDLE);
  child_process child;
  child.process.reset(info.hProcess);
  return child;
}

DWORD wait_exit_code(HANDLE process, DWORD milliseconds) {
  if (WaitForSingleObject(process, milliseconds) != WAIT_OBJECT_0) return exit_code_still_running;
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) return exit_code_still_running;
  return code;
}

}  // namespace vortaline::updater
