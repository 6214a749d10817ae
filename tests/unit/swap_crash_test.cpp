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

TEST(SwapCrash, RecoveryAfterACrashAtEveryStepLeavesExactlyTheOldOrTheNewVersion) {
  constexpr std::size_t largest_journal = 50;
  constexpr std::size_t recovery_crashed_up_to = 6;  // journals this small also crash recovery itself
  long crash_points = 0;
  long recovery_crash_points = 0;
  for (std::size_t count = 1; count <= largest_journal; ++count) {
    auto plan = make_plan(count, op_patterns[count % 4]);
    for (ending order : {ending::commit, ending::undo, ending::keep}) {
      simulated_install whole(*plan);
      run_applier(whole, *plan, order);
      ASSERT_FALSE(whole.stopped());
      const long steps = whole.steps_done();
      for (long k = 1; k <= steps; ++k) {
        SCOPED_TRACE(::testing::Message() << count << " entries, order " << static_cast<int>(order) << ", stop after "
                                          << k << " of " << steps);
        simulated_install disk(*plan);
        disk.stop_after(k);
        run_applier(disk, *plan, order);
        disk.revive();
        const expectation want = expected_after(disk, order);
        const bool crash_recovery_too = count <= recovery_crashed_up_to;
        simulated_install before_recovery = crash_recovery_too ? disk : simulated_install(*plan);

        const long before = disk.steps_done();
        recovery_outcome outcome = recover(disk);
        const long recovery_steps = disk.steps_done() - before;
        ++crash_points;
        ASSERT_EQ(outcome.result, want.result);
        ASSERT_TRUE(coherent(disk, *plan, want, outcome.state));
        ASSERT_LE(recovery_steps, static_cast<long>(12 * count + 16)) << "recovery must end";

        if (!crash_recovery_too) continue;
        for (long j = 1; j < recovery_steps; ++j) {
          SCOPED_TRACE(::testing::Message() << "recovery stopped after " << j);
          simulated_install again = before_recovery;
          again.stop_after(j);
          recover(again);
          again.revive();
          recovery_outcome second = recover(again);
          ++recovery_crash_points;
          ASSERT_TRUE(second.result == recovery_result::done || second.result == recovery_result::undone) << second.result;
          ASSERT_TRUE(coherent(again, *plan, want, second.state));
        }
      }
    }
  }
  std::printf("crash points: %ld applier stops, %ld recovery stops\n", crash_points, recovery_crash_points);
  RecordProperty("crash_points", static_cast<int>(crash_points));
  RecordProperty("recovery_crash_points", static_cast<int>(recovery_crash_points));
}

}  // namespace
}  // namespace vortaline::updater::testing
