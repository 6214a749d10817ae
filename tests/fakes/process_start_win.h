#pragma once
// Starting a program for a test, on Wine: a heavily loaded Wine now and then fails a start at once
// (about one in ten thousand in the applier kill runs), and a test wants its program run, not
// Wine's start measured. No test expects a start to fail, so every failed start is tried again,
// four tries in all, 250 ms apart. Every program a Windows test starts goes through here: the test
// support, the converter's runner, the stand-in application and the stand-in orchestrator.
#include <windows.h>

#include <vector>

namespace vortaline::testing {

// CreateProcessW with the caller's startup information (standard handles, say) and inheritance,
// tried again when it fails. `errors`, when given, receives the error of each failed try; after a
// final failure GetLastError gives the last one.
inline bool start_process_retrying(const wchar_t* exe, wchar_t* line, DWORD flags, void* environment,
                                   const wchar_t* folder, PROCESS_INFORMATION& info, STARTUPINFOW startup,
                                   bool inherit_handles, std::vector<DWORD>* errors = nullptr) {
  constexpr int attempts = 4;
  constexpr DWORD retry_ms = 250;
  startup.cb = sizeof startup;
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessW(exe, line, nullptr, nullptr, inherit_handles ? TRUE : FALSE, flags, environment, folder,
                       &startup, &info)) {
      return true;
    }
    const DWORD error = GetLastError();
    if (errors) errors->push_back(error);
    if (attempt == attempts) {
      SetLastError(error);
      return false;
    }
    Sleep(retry_ms);
  }
}

// The same with the startup information left empty, inheriting nothing.
inline bool start_process_retrying(const wchar_t* exe, wchar_t* line, DWORD flags, void* environment,
                                   const wchar_t* folder, PROCESS_INFORMATION& info,
                                   std::vector<DWORD>* errors = nullptr) {
  return start_process_retrying(exe, line, flags, environment, folder, info, STARTUPINFOW{}, false, errors);
}

}  // namespace vortaline::testing
