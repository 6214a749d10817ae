/*
 * Finds this process in a snapshot of the system's process list and takes the parent's id from its
 * entry.
 */
#include "updater/parent_process_win.h"

#include <windows.h>
#include <tlhelp32.h>

#include "common/handle_win.h"

namespace vortaline::updater {

std::uint32_t parent_process_id() {
  unique_handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return 0;
  const DWORD self = GetCurrentProcessId();
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless dwSize is set first.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == self) return entry.th32ParentProcessID;
  }
  return 0;
}

}  // namespace vortaline::updater
