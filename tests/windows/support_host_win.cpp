// Test support: the Wine host below the tests: Unix paths, host programs and Unix folder links.
#include "support_win.h"

#include <string>

#include "../fakes/process_start_win.h"

namespace vortaline::testing {

// The Unix path of a Windows path, through the conversion this Wine exports.
std::string unix_path_of(const std::wstring& path) {
  using convert = char*(CDECL*)(const wchar_t*);
  FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name");
  auto to_unix = reinterpret_cast<convert>(reinterpret_cast<void*>(found));
  if (!to_unix) return {};
  char* converted = to_unix(path.c_str());
  if (!converted) return {};
  std::string out = converted;
  HeapFree(GetProcessHeap(), 0, converted);
  return out;
}

// Runs a host program; this Wine does not report when a host process ends, so the caller waits
// for its effect instead.
void run_host(const std::wstring& program, std::wstring line) {
  PROCESS_INFORMATION info{};
  if (!start_process_retrying(program.c_str(), line.data(), 0, nullptr, nullptr, info)) return;
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
}

namespace {

std::wstring widened(const std::string& text) { return std::wstring(text.begin(), text.end()); }

bool wait_for_attributes(const std::wstring& path, bool present) {
  for (int k = 0; k < 200; ++k) {
    if ((GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) == present) return true;
    Sleep(25);
  }
  return false;
}

}  // namespace

unix_folder_link::unix_folder_link(const std::wstring& target, const std::wstring& link) {
  const std::string unix_target = unix_path_of(target);
  const std::string parent = unix_path_of(link.substr(0, link.rfind(L'\\')));
  if (unix_target.empty() || parent.empty()) return;
  unix_link_ = parent + "/" + narrow(link.substr(link.rfind(L'\\') + 1));
  run_host(L"Z:\\bin\\ln", L"ln -s \"" + widened(unix_target) + L"\" \"" + widened(unix_link_) + L"\"");
  made_ = wait_for_attributes(link, true);
  link_ = link;
}

unix_folder_link::~unix_folder_link() {
  if (unix_link_.empty()) return;
  run_host(L"Z:\\bin\\rm", L"rm -f \"" + widened(unix_link_) + L"\"");
  wait_for_attributes(link_, false);
}

}  // namespace vortaline::testing
