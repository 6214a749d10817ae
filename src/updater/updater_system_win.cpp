/*
 * Binds the updater_system interface to one install folder: the constructor derives the update
 * paths once, and the methods pass them, or just the install folder, to the free functions that do
 * the work.
 */
#include "updater/updater_system_win.h"

#include "updater/install_location_win.h"
#include "updater/swap_fs_win.h"

namespace vortaline::updater {

windows_updater_system::windows_updater_system(const std::u16string& install_folder)
    : paths_(make_update_paths(install_folder)) {}

bool windows_updater_system::update_location_allowed() {
  // The updater:: qualifier is needed: the bare name would find this member instead.
  return updater::update_location_allowed(paths_.install_folder);
}

lock_result windows_updater_system::take_update_lock() { return updater::take_update_lock(paths_); }

void windows_updater_system::release_update_lock(bool remove_folder) {
  updater::release_update_lock(paths_, remove_folder);
}

journal_state windows_updater_system::read_journal_state() {
  return updater::read_journal_state(paths_.install_folder);
}

recovery_outcome windows_updater_system::recover_journal() { return updater::recover_journal(paths_); }

}  // namespace vortaline::updater
