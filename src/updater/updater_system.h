#pragma once
// What the update modes ask of the machine for one install folder, so that their sequences run
// in the native tests against a stand-in. The Windows implementation is updater_system_win.h.
#include "updater/journal.h"
#include "updater/swap_engine.h"

namespace vortaline::updater {

enum class lock_result : int {
  taken = 1,
  held = 0,      // another process holds it
  refused = -1,  // a link where the work folder or the program folders should be, or no lock file
};

// Where an install folder lies, for an update.
enum class install_location : int {
  protected_folder,    // not writable by the user, under the Windows drive's Program Files: elevate
  per_user,            // the user can write it: no elevation
  unprotected,         // neither: no update
};

class updater_system {
 public:
  virtual ~updater_system() = default;
  // Whether the applier or recovery may change this install folder at all.
  virtual bool update_location_allowed() = 0;
  virtual lock_result take_update_lock() = 0;
  // With `remove_folder`, the work folder goes too when it is empty.
  virtual void release_update_lock(bool remove_folder) = 0;
  virtual journal_state read_journal_state() = 0;
  // Loads the journal and settles what it left behind.
  virtual recovery_outcome recover_journal() = 0;
};

}  // namespace vortaline::updater
