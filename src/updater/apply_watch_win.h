#pragma once
// The applier's watch over the processes of an installation: the application's runtimes named
// by the intent and the instance records, then every process running from the program folders,
// all waited for within one budget; and whether the files to be replaced can be deleted.
#include <windows.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/handle_win.h"
#include "updater/applier.h"

namespace vortaline::updater {

inline constexpr std::size_t process_watch_capacity = 256;

class process_watch {
 public:
  // `runtimes`: the installation's two javaw.exe; `prefixes`: its program folders, each ending
  // with a backslash.
  process_watch(std::vector<std::wstring> runtimes, std::vector<std::wstring> prefixes)
      : runtimes_(std::move(runtimes)), prefixes_(std::move(prefixes)) {}

  // Adds `pid` when it still runs one of the two runtimes. Skips 0, this process, a process
  // already watched and anything once 256 are watched.
  void watch(DWORD pid);
  // Adds every running process whose image lies in one of the program folders.
  void watch_install_processes();
  // Waits for every watched process to end within `ms` (in groups of 64), then forgets them all.
  bool wait_all_exited(DWORD ms);
  std::size_t size() const { return watched_.size(); }

 private:
  // The open process and its image path, when it may be watched at all.
  bool open_running(DWORD pid, unique_handle& process, std::wstring& image) const;
  bool watched(DWORD pid) const;

  std::vector<std::wstring> runtimes_;
  std::vector<std::wstring> prefixes_;
  std::vector<std::pair<unique_handle, DWORD>> watched_;
};

// Whether the files that entries other than "adicionar" replace or remove can be opened for
// deletion in `install_folder`.
deletable check_entries_deletable(const std::u16string& install_folder, std::span<const journal_entry> entries);

}  // namespace vortaline::updater
