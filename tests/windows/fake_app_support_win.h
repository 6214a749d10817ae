#pragma once
// The test's side of the stand-in desktop application (tests/fakes/fake_app_win.cpp): its
// script, its stop file, and what it recorded.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/handle_win.h"
#include "support_win.h"

namespace vortaline::testing {

// Splits on LF; a final LF does not make an empty last line.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

struct fake_exchange {
  std::string kind;  // "callback" or "open"
  std::string received, sent;

  // The paths of the file list that the application received.
  std::vector<std::string> paths() const {
    std::vector<std::string> lines = lines_of(received);
    std::size_t count_line = kind == "open" ? 2 : 1;
    if (lines.size() <= count_line) return {};
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(count_line) + 1, lines.end());
  }
};

class fake_app {
 public:
  explicit fake_app(const std::wstring& install_folder) : bin_(install_folder + L"\\runtime\\bin") {}

  void script(const std::string& text) const { write_file(bin_ + L"\\fake-app.txt", text); }
  void stop() const { write_file(bin_ + L"\\fake-app.stop", ""); }

  // Process ids of every application started so far, in no particular order.
  std::vector<DWORD> pids() const {
    std::vector<DWORD> found;
    for (const std::wstring& name : names(L"*.args.txt")) found.push_back(std::wcstoul(name.c_str(), nullptr, 10));
    return found;
  }
  std::vector<std::string> args(DWORD pid) const { return lines_of(read_file(log(pid, L".args.txt"))); }
  std::vector<std::string> environment(DWORD pid) const { return lines_of(read_file(log(pid, L".env.txt"))); }
  bool ready(DWORD pid) const { return file_exists(log(pid, L".ready")); }

  std::vector<fake_exchange> exchanges(DWORD pid) const {
    std::vector<fake_exchange> found;
    for (int n = 1;; ++n) {
      bool any = false;
      for (const wchar_t* kind : {L"callback", L"open"}) {
        std::wstring base = log(pid, L"-" + std::to_wstring(n) + L"-" + kind);
        if (!file_exists(base + L".sent")) continue;
        found.push_back({narrow(kind), read_file(base + L".received"), read_file(base + L".sent")});
        any = true;
      }
      if (!any) return found;
    }
  }

  // Every path that any application of this installation received, sorted.
  std::vector<std::string> all_received_paths() const {
    std::vector<std::string> all;
    for (DWORD pid : pids()) {
      for (const fake_exchange& e : exchanges(pid)) {
        std::vector<std::string> p = e.paths();
        all.insert(all.end(), p.begin(), p.end());
      }
    }
    std::sort(all.begin(), all.end());
    return all;
  }

  // Waits for the first application to have called back (or given up calling back).
  DWORD wait_ready(DWORD ms = 30000) const {
    DWORD found = 0;
    wait_until(
        [&] {
          for (DWORD pid : pids()) {
            if (ready(pid)) found = pid;
          }
          return found != 0;
        },
        ms);
    return found;
  }

 private:
  std::wstring log(DWORD pid, const std::wstring& suffix) const {
    return bin_ + L"\\fake-app-log\\" + std::to_wstring(pid) + suffix;
  }
  std::vector<std::wstring> names(const std::wstring& pattern) const {
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW data;
    find_handle search(FindFirstFileW((bin_ + L"\\fake-app-log\\" + pattern).c_str(), &data));
    if (!search.valid()) return found;
    do found.push_back(data.cFileName);
    while (FindNextFileW(search.get(), &data));
    return found;
  }

  std::wstring bin_;
};

// Wine runs its debugger on an unhandled exception; under a display it would wait on a dialog
// of its own. Without the dialog it prints its report and lets the process end with the
// exception's status (after 2 to 7 s), as Windows does once its error reporting is done.
inline void quiet_crash_handler() {
  DWORD zero = 0;
  RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\WineDbg", L"ShowCrashDialog", REG_DWORD, &zero, sizeof zero);
}

// A per-test LOCALAPPDATA: its own log and instance records.
class user_data {
 public:
  user_data() : folder_(L"local") {}
  const std::wstring& path() const { return folder_.path(); }
  std::wstring log_path() const { return folder_.path() + L"\\Vortaline\\Logs\\Vortaline.log"; }
  std::wstring records() const { return folder_.path() + L"\\Vortaline\\instancias"; }
  run_options options(DWORD timeout_ms = 60000) const {
    run_options o;
    o.env[L"LOCALAPPDATA"] = folder_.path();
    o.timeout_ms = timeout_ms;
    o.answer = IDNO;
    return o;
  }

 private:
  temp_folder folder_;
};

}  // namespace vortaline::testing
