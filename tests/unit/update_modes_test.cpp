// The update modes' sequences over a stand-in system: what each answer of the machine makes of
// the exit code, and that the lock is always given back once taken.
#include <gtest/gtest.h>

#include "common/exit_codes.h"
#include "updater/orchestrator.h"
#include "updater/recovery_mode.h"
#include "updater/update_gate.h"

namespace vortaline::updater {
namespace {

class stand_in_system final : public updater_system {
 public:
  bool allowed = true;
  lock_result lock = lock_result::taken;
  recovery_outcome replay{};
  int takes = 0, releases = 0, replays = 0;
  bool released_with_folder = false;

  bool update_location_allowed() override { return allowed; }
  lock_result take_update_lock() override {
    ++takes;
    return lock;
  }
  void release_update_lock(bool remove_folder) override {
    ++releases;
    released_with_folder = remove_folder;
  }
  journal_state read_journal_state() override { return replay.state; }
  recovery_outcome recover_journal() override {
    ++replays;
    return replay;
  }
};

TEST(RecoveryMode, ExitCodeFollowsLocationLockAndReplay) {
  struct row {
    const char* name;
    bool allowed;
    lock_result lock;
    recovery_result replay;
    std::uint32_t expected;
    bool replays;
  };
  const row rows[] = {
      {"location refused", false, lock_result::taken, recovery_result::done, exit_update_refused, false},
      {"lock held", true, lock_result::held, recovery_result::done, exit_update_locked, false},
      {"lock refused", true, lock_result::refused, recovery_result::done, exit_update_refused, false},
      {"replayed", true, lock_result::taken, recovery_result::done, exit_ok, true},
      {"undone", true, lock_result::taken, recovery_result::undone, exit_recovery_undone, true},
      {"failed", true, lock_result::taken, recovery_result::failed, exit_update_not_undone, true},
      {"unreadable", true, lock_result::taken, recovery_result::unreadable, exit_update_refused, true},
      {"not cleared", true, lock_result::taken, recovery_result::not_cleared, exit_update_refused, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    stand_in_system system;
    system.allowed = r.allowed;
    system.lock = r.lock;
    system.replay.result = r.replay;
    EXPECT_EQ(run_recovery(system), r.expected);
    EXPECT_EQ(system.replays, r.replays ? 1 : 0);
    // The lock is released exactly when it was taken, and the empty work folder goes with it.
    EXPECT_EQ(system.releases, r.replays ? 1 : 0);
    if (r.replays) EXPECT_TRUE(system.released_with_folder);
    if (!r.allowed) EXPECT_EQ(system.takes, 0);
  }
}

}  // namespace
}  // namespace vortaline::updater
