// The swap engine stopped at every step: whatever the moment of the crash, recovery must leave
// the install folder exactly as the old version or exactly as the new one, lose no file, and
// leave the journal in the state its table names.
#include <gtest/gtest.h>

#include <cstdio>

#include "simulated_install.h"
#include "updater/apply_sequence.h"
#include "updater/swap_engine.h"

namespace vortaline::updater::testing {
namespace {

using ending = apply_ending;

// The applier's own sequence, on the simulated disk.
void run_applier(simulated_install& disk, const update_plan& plan, ending order) {
  apply_update(disk.ops(), plan.entries, order, &simulated_install::discard_old);
}

// What recovery must reach from the moment of the crash.
expectation expected_after(const simulated_install& crashed, ending order) {
  switch (crashed.journal_state()) {
    case journal_state::preparado: return {false, journal_state::none, recovery_result::done};
    case journal_state::comprometido: return {true, journal_state::aplicado, recovery_result::done};
    case journal_state::aplicado: return {true, journal_state::aplicado, recovery_result::done};
    case journal_state::concluido: return {true, journal_state::none, recovery_result::done};
    case journal_state::revertendo: return {false, journal_state::none, recovery_result::undone};
    case journal_state::revertido: return {false, journal_state::none, recovery_result::done};
    default:
      // No journal: nothing begun, or the run already cleared its work folder.
      if (crashed.transitions().empty()) return {false, journal_state::none, recovery_result::done};
      return {order == ending::commit, journal_state::none, recovery_result::done};
  }
}

const std::vector<int> op_patterns[] = {{0, 1, 2}, {0, 0, 2, 1, 0}, {2, 1, 0, 3}, {1, 0, 2, 2}};

struct crash_counts {
  long applier = 0;
  long recovery = 0;
};

// Stops the applier's run of `plan` after each of its steps, with each order; recovery must reach
// what the journal left promises. With `crash_recovery_too`, recovery is stopped at each of its
// own steps as well and run again.
void sweep_crashes(const update_plan& plan, bool crash_recovery_too, crash_counts& counted) {
  const std::size_t count = plan.entries.size();
  for (ending order : {ending::commit, ending::undo, ending::keep}) {
    simulated_install whole(plan);
    run_applier(whole, plan, order);
    ASSERT_FALSE(whole.stopped());
    const long steps = whole.steps_done();
    for (long k = 1; k <= steps; ++k) {
      SCOPED_TRACE(::testing::Message() << count << " entries, order " << static_cast<int>(order) << ", stop after "
                                        << k << " of " << steps);
      simulated_install disk(plan);
      disk.stop_after(k);
      run_applier(disk, plan, order);
      disk.revive();
      const expectation want = expected_after(disk, order);
      simulated_install before_recovery = crash_recovery_too ? disk : simulated_install(plan);

      const long before = disk.steps_done();
      recovery_outcome outcome = recover(disk);
      const long recovery_steps = disk.steps_done() - before;
      ++counted.applier;
      ASSERT_EQ(outcome.result, want.result);
      ASSERT_TRUE(coherent(disk, plan, want, outcome.state));
      ASSERT_LE(recovery_steps, static_cast<long>(12 * count + 16)) << "recovery must end";

      if (!crash_recovery_too) continue;
      for (long j = 1; j < recovery_steps; ++j) {
        SCOPED_TRACE(::testing::Message() << "recovery stopped after " << j);
        simulated_install again = before_recovery;
        again.stop_after(j);
        recover(again);
        again.revive();
        recovery_outcome second = recover(again);
        ++counted.recovery;
        ASSERT_TRUE(second.result == recovery_result::done || second.result == recovery_result::undone) << second.result;
        ASSERT_TRUE(coherent(again, plan, want, second.state));
      }
    }
  }
}

TEST(SwapCrash, RecoveryAfterACrashAtEveryStepLeavesExactlyTheOldOrTheNewVersion) {
  constexpr std::size_t largest_journal = 50;
  constexpr std::size_t recovery_crashed_up_to = 6;  // journals this small also crash recovery itself
  crash_counts counted;
  for (std::size_t count = 1; count <= largest_journal; ++count) {
    auto plan = make_plan(count, op_patterns[count % 4]);
    sweep_crashes(*plan, count <= recovery_crashed_up_to, counted);
    if (::testing::Test::HasFatalFailure()) return;
  }
  std::printf("crash points: %ld applier stops, %ld recovery stops\n", counted.applier, counted.recovery);
  RecordProperty("crash_points", static_cast<int>(counted.applier));
  RecordProperty("recovery_crash_points", static_cast<int>(counted.recovery));
}

// A file of the installation where an added file's folder will be goes to old under its own entry
// before the folder is made, and comes back once the folder is gone: every crash still ends in
// exactly one version, with no folder left behind by an undo.
TEST(SwapCrash, AFileWhereAnAddedFolderWillBeIsSwappedLikeARemovedOne) {
  crash_counts counted;
  for (const auto& [count, ops] : std::vector<std::pair<std::size_t, std::vector<int>>>{
           {1, {1}}, {4, {1}}, {4, {0, 1, 2, 3}}, {7, {1, 0, 2}}}) {
    auto plan = make_plan(count, ops);
    put_file_in_the_way(*plan);
    sweep_crashes(*plan, true, counted);
    if (::testing::Test::HasFatalFailure()) return;
  }
  std::printf("crash points with a file in the way: %ld applier stops, %ld recovery stops\n", counted.applier,
              counted.recovery);
  EXPECT_GT(counted.recovery, 0);
}

}  // namespace
}  // namespace vortaline::updater::testing
