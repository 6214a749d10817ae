/*
 * Declares the Windows updater_system, which owns the paths of its install folder.
 */
#pragma once
// The updater's system on the real install folder.
#include <string>

#include "updater/updater_system.h"
#include "updater/work_folder_win.h"

namespace vortaline::updater {

class windows_updater_system final : public updater_system {
 public:
  explicit windows_updater_system(const std::u16string& install_folder);
  bool update_location_allowed() override;
  lock_result take_update_lock() override;
  void release_update_lock(bool remove_folder) override;
  journal_state read_journal_state() override;
  recovery_outcome recover_journal() override;

  // Hands out the member itself: changes made through it affect later calls, and the reference
  // dies with this object.
  update_paths& paths() { return paths_; }

 private:
  update_paths paths_;
};

}  // namespace vortaline::updater
