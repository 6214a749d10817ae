#include "updater/apply_watch_win.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cstring>

#include "installation/file_identity_win.h"
#include "updater/file_io_win.h"
#include "updater/swap_fs_win.h"

namespace vortaline::updater {
namespace {

constexpr DWORD image_path_capacity = 32768;

// The length test comes first so that the comparison does not read prefix.size() characters from a
// shorter text.
bool starts_with_ignoring_case(const std::wstring& text, const std::wstring& prefix) {
  return text.size() >= prefix.size() &&
         CompareStringOrdinal(text.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                              static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

bool process_watch::watched(DWORD pid) const {
  return std::any_of(watched_.begin(), watched_.end(), [pid](const auto& w) { return w.second == pid; });
}

bool process_watch::open_running(DWORD pid, unique_handle& process, std::wstring& image) const {
  if (pid == 0 || pid == GetCurrentProcessId() || watched_.size() >= process_watch_capacity || watched(pid)) {
    return false;
  }
  process.reset(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  // A zero wait that times out means the process still runs. While the handle is held, Windows
  // does not give the id to another process, so the ids compared in watched stay unambiguous.
  if (!process || WaitForSingleObject(process.get(), 0) != WAIT_TIMEOUT) return false;
  std::vector<wchar_t> buffer(image_path_capacity);
  DWORD length = image_path_capacity;
  if (!QueryFullProcessImageNameW(process.get(), 0, buffer.data(), &length)) return false;
  image.assign(buffer.data(), length);
  return true;
}

void process_watch::watch(DWORD pid) {
  unique_handle process;
  std::wstring image;
  if (!open_running(pid, process, image)) return;
  for (const std::wstring& runtime : runtimes_) {
    if (installation::same_file(image, runtime)) {
      watched_.emplace_back(std::move(process), pid);
      return;
    }
  }
}

void process_watch::watch_install_processes() {
  unique_handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    unique_handle process;
    std::wstring image;
    if (!open_running(entry.th32ProcessID, process, image)) continue;
    for (const std::wstring& prefix : prefixes_) {
      if (starts_with_ignoring_case(image, prefix)) {
        watched_.emplace_back(std::move(process), entry.th32ProcessID);
        // The handle has been moved into watched_, so a second matching prefix must not be tried.
        break;
      }
    }
  }
}

bool process_watch::wait_all_exited(DWORD ms) {
  // One deadline serves all groups. With 150 processes the groups are 64, 64 and 22; if ms is
  // 10,000 and the first group takes 4,000, the second gets at most 6,000. Past the deadline the
  // wait is 0, because the unsigned subtraction would wrap.
  const ULONGLONG deadline = GetTickCount64() + ms;
  bool all = true;
  for (std::size_t at = 0; at < watched_.size() && all; at += MAXIMUM_WAIT_OBJECTS) {
    HANDLE group[MAXIMUM_WAIT_OBJECTS];
    const std::size_t count = std::min<std::size_t>(MAXIMUM_WAIT_OBJECTS, watched_.size() - at);
    for (std::size_t k = 0; k < count; ++k) group[k] = watched_[at + k].first.get();
    const ULONGLONG now = GetTickCount64();
    const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    all = WaitForMultipleObjects(static_cast<DWORD>(count), group, TRUE, left) == WAIT_OBJECT_0;
  }
  // This happens after a timeout as well, so a caller that wants to wait again must add the
  // processes again.
  watched_.clear();
  return all;
}

deletable check_entries_deletable(const std::u16string& install_folder, std::span<const journal_entry> entries) {
  update_paths paths;
  paths.install_folder = install_folder;
  for (const journal_entry& entry : entries) {
    if (entry.operation == journal_operation::adicionar) continue;
    // A file held for a moment after the application ended (a scanner, an indexer) is waited for.
    unique_handle file(create_file_waiting_holds(w(child_path(paths, place::install, entry.path)), DELETE, share_all,
                                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
    if (file) continue;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) continue;
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return deletable::in_use;
    return deletable::violation;
  }
  return deletable::all;
}

}  // namespace vortaline::updater
