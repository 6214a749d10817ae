// Files held by another program for a while: every operation of a whole update held for a run
// of attempts, with each error a holder gives. Held for less than the budget, the update
// completes as if nothing had held it; held for longer, it stops with the class of the hold
// (never DISCO) and a clean recovery reaches exactly the old or the new version.
#include "updater/brief_holds.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "simulated_install.h"
#include "updater/apply_sequence.h"

namespace vortaline::updater::testing {
namespace {

// The waits one operation makes when every attempt fails with a hold.
std::vector<std::uint32_t> waits_of_a_lasting_hold() {
  std::vector<std::uint32_t> waits;
  retry_brief_holds([] { return false; }, [] { return 32u; }, [&](std::uint32_t ms) { waits.push_back(ms); });
  return waits;
}

TEST(BriefHolds, WaitsGrowWithinTheBudgetAndOnlyHoldsAreRetried) {
  const std::vector<std::uint32_t> waits = waits_of_a_lasting_hold();
  std::uint32_t total = 0;
  for (std::size_t k = 0; k < waits.size(); ++k) {
    total += waits[k];
    if (k > 0 && k + 1 < waits.size()) EXPECT_GE(waits[k], waits[k - 1]);
  }
  EXPECT_EQ(total, hold_budget_ms);
  EXPECT_EQ(waits.front(), 10u);

  struct row {
    std::uint32_t error;
    bool retried;
  };
  const row rows[] = {{5, true}, {32, true}, {33, true}, {112, false}, {2, false}, {183, false}, {23, false}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.error);
    int attempts = 0;
    retry_brief_holds([&] { return ++attempts == 3; }, [&] { return r.error; }, [](std::uint32_t) {});
    EXPECT_EQ(attempts, r.retried ? 3 : 1);
  }
}

struct recorded_pauses {
  std::uint32_t total = 0;
  static void pause(void* context, std::uint32_t ms) { static_cast<recorded_pauses*>(context)->total += ms; }
};

enum class ended { applied, refused_before_swap, stopped };

struct run_report {
  ended end = ended::applied;
  std::optional<io_error_class> failure;  // when the run reports one (not after a swap whose APLICADO was not written)
};

TEST(BriefHolds, AnUpdateHeldAtAnyStepCompletesWithinTheBudgetAndStopsAsViolationBeyondIt) {
  const long attempts = static_cast<long>(waits_of_a_lasting_hold().size()) + 1;
  auto plan = make_plan(6, {0, 1, 2});
  auto run = [&](simulated_install& disk, recorded_pauses& pauses) -> run_report {
    hold_retrying_ops holder;
    holder.inner = disk.ops();
    holder.inner_discard_old = simulated_install::discard_old;
    holder.pause_context = &pauses;
    holder.pause = recorded_pauses::pause;
    const swap_ops ops = retrying_swap_ops(holder);
    if (!record_prepared(ops)) return {ended::refused_before_swap, ops.classify_last_error(ops.context)};
    const swap_report swapped = swap_files(ops, plan->entries);
    if (swapped.outcome == swap_outcome::not_committed) return {ended::refused_before_swap, swapped.failure_class};
    if (swapped.outcome == swap_outcome::not_recorded) return {ended::stopped, std::nullopt};
    if (swapped.outcome != swap_outcome::applied) return {ended::stopped, swapped.failure_class};
    if (carry_out_order(ops, plan->entries, apply_ending::commit, retrying_discard_old) != order_outcome::committed) {
      return {ended::stopped, ops.classify_last_error(ops.context)};
    }
    return {};
  };

  simulated_install clean(*plan);
  recorded_pauses none;
  ASSERT_EQ(run(clean, none).end, ended::applied);
  const long steps = clean.steps_done();
  ASSERT_EQ(clean.files(place::install), plan->new_tree);

  long runs = 0;
  for (std::uint32_t error : {5u, 32u, 33u}) {
    for (long k = 1; k <= steps; ++k) {
      for (long held : {1L, attempts - 1, attempts}) {
        SCOPED_TRACE(::testing::Message() << "step " << k << " of " << steps << " held " << held
                                          << " attempts with " << error);
        ++runs;
        simulated_install disk(*plan);
        recorded_pauses pauses;
        disk.fail_step(k, error, held);
        const run_report report = run(disk, pauses);
        EXPECT_LE(pauses.total, hold_budget_ms);
        if (held < attempts) {
          ASSERT_EQ(report.end, ended::applied);
          ASSERT_EQ(disk.files(place::install), plan->new_tree);
          ASSERT_EQ(disk.journal_state(), journal_state::none);
          continue;
        }
        if (report.failure) ASSERT_EQ(*report.failure, io_error_class::violation);
        // What the held run left, settled by the next run as it starts.
        disk.revive();
        disk.fail_step(0, 0);
        const recovery_outcome outcome = recover(disk);
        ASSERT_NE(outcome.result, recovery_result::failed);
        if (outcome.state == journal_state::aplicado) {
          ASSERT_TRUE(commit_swap(disk.ops(), simulated_install::discard_old));
        }
        const file_map& install = disk.files(place::install);
        ASSERT_TRUE(install == plan->old_tree || install == plan->new_tree) << install.size() << " files";
        ASSERT_EQ(disk.journal_state(), journal_state::none);
      }
    }
  }
  std::printf("held runs checked: %ld over %ld steps\n", runs, steps);
}

}  // namespace
}  // namespace vortaline::updater::testing
