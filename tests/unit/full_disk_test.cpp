// A disk that fills up during an update: swept over every amount of free room a whole update
// may find, with the room the swap makes before COMPROMETIDO and without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "common/exit_codes.h"
#include "simulated_install.h"
#include "updater/apply_sequence.h"

namespace vortaline::updater::testing {
namespace {

struct full_disk_run {
  apply_result result = apply_result::applied;
  bool exactly_one_version = false;
  bool settled_while_full = false;  // the journal left needs no recovery: the launch goes on
  bool completed_once_freed = false;
};

bool is_version(const simulated_install& disk, const file_map& tree) { return disk.files(place::install) == tree; }

// The files the orchestrator stages again for the next try.
void stage_again(simulated_install& disk, const update_plan& plan) {
  for (const journal_entry& e : plan.entries) {
    if (e.operation != journal_operation::remover) disk.files(place::novo)[std::string(e.path)] = plan.new_tree.at(std::string(e.path));
  }
}

full_disk_run run_with_free_room(const update_plan& plan, long free_bytes, bool with_room) {
  simulated_install disk(plan);
  if (!with_room) disk.without_room();
  disk.set_free_bytes(free_bytes);
  full_disk_run run;
  run.result = apply_update(disk.ops(), plan.entries, apply_ending::commit, simulated_install::discard_old);
  // Exactly one version, and a swap that stopped before it began leaves no folder of its room.
  run.exactly_one_version = (is_version(disk, plan.old_tree) && folder_left_behind(disk, plan, false).empty()) ||
                            is_version(disk, plan.new_tree);
  const journal_state left = disk.journal_state();
  run.settled_while_full = left != journal_state::comprometido && left != journal_state::revertendo;
  // The user frees room: recovery settles what is left, and an update that stopped runs again.
  disk.set_free_bytes(-1);
  const recovery_outcome settled = recover(disk);
  if (settled.result != recovery_result::done && settled.result != recovery_result::undone) return run;
  if (is_version(disk, plan.old_tree)) {
    stage_again(disk, plan);
    if (apply_update(disk.ops(), plan.entries, apply_ending::commit, simulated_install::discard_old) !=
        apply_result::applied) {
      return run;
    }
  }
  run.completed_once_freed = is_version(disk, plan.new_tree) && disk.journal_state() == journal_state::none &&
                             disk.files(place::novo).empty() && disk.files(place::old).empty();
  return run;
}

// Enough room for the whole update, reserve and folders included.
long room_of_whole_update(const update_plan& plan) {
  long journals = 0;
  for (const std::string& text : plan.encoded) journals = std::max(journals, static_cast<long>(text.size()));
  long folders = 0;
  for (const journal_entry& e : plan.entries) folders += static_cast<long>(std::count(e.path.begin(), e.path.end(), '/'));
  return 3 * journals + simulated_install::folder_bytes * (2 * folders + 8);
}

// The plans of the sweep: replaced, added, removed and absent files; added files each in folders
// the installation lacks, eight deep (more room than their journal lines take); and the same with a
// file where one of those folders will be. The folders below that file can only be made once the
// swap has moved it, so there a full disk may stop the swap itself (undone, DESFEITO DISCO).
struct full_disk_plan {
  std::unique_ptr<update_plan> plan;
  bool room_before_swap = true;  // every folder the swap needs is made before COMPROMETIDO
};

std::vector<full_disk_plan> full_disk_plans() {
  std::vector<full_disk_plan> plans;
  for (std::size_t count : {1u, 4u, 9u}) plans.push_back({make_plan(count, {0, 1, 2, 3})});
  plans.push_back({make_plan(4, {1}, 8)});
  plans.push_back({make_plan(9, {1, 0, 2, 3}, 8)});
  plans.push_back({make_plan(4, {1}, 8), false});
  put_file_in_the_way(*plans.back().plan);
  return plans;
}

TEST(FullDisk, EveryAmountOfFreeRoomEndsOldOrNewWithoutBlockingTheLaunchAndCompletesOnceFreed) {
  std::printf("%7s %11s %12s %13s %15s\n", "entries", "file in way", "free amounts", "stopped early", "stopped in swap");
  for (const auto& [plan, room_before_swap] : full_disk_plans()) {
    const long whole = room_of_whole_update(*plan);
    std::size_t stopped = 0;
    std::size_t in_swap = 0;
    for (long free_bytes = 0; free_bytes <= whole; ++free_bytes) {
      SCOPED_TRACE(::testing::Message() << plan->entries.size() << " entries, " << free_bytes << " bytes free");
      const full_disk_run run = run_with_free_room(*plan, free_bytes, true);
      ASSERT_TRUE(run.exactly_one_version);
      ASSERT_TRUE(run.settled_while_full) << "result " << static_cast<int>(run.result);
      // Only a disk too full to make the room stops the update, and before the swap.
      ASSERT_TRUE(run.result == apply_result::applied || run.result == apply_result::not_prepared ||
                  (!room_before_swap && run.result == apply_result::swap_failed))
          << static_cast<int>(run.result);
      ASSERT_TRUE(run.completed_once_freed);
      stopped += run.result != apply_result::applied;
      in_swap += run.result == apply_result::swap_failed;
    }
    std::printf("%7zu %11s %12ld %13zu %15zu\n", plan->entries.size(), room_before_swap ? "no" : "yes", whole + 1,
                stopped - in_swap, in_swap);
    EXPECT_GT(stopped, 0u);
    EXPECT_EQ(run_with_free_room(*plan, whole, true).result, apply_result::applied);
  }
}

// The fault the room prevents: with the folders of old made during the swap and no reserve, some
// amount of free room stops the swap half way with no room left to record the undo.
TEST(FullDisk, WithoutTheRoomSomeAmountLeavesAnUndoThatCannotBeRecorded) {
  auto plan = make_plan(9, {0, 1, 2, 3});
  bool stuck = false;
  for (long free_bytes = 0; free_bytes <= room_of_whole_update(*plan) && !stuck; ++free_bytes) {
    stuck = !run_with_free_room(*plan, free_bytes, false).settled_while_full;
  }
  EXPECT_TRUE(stuck);
}

// A disk with room for the swap but not for the commit's record: the new version stays applied
// (the next start commits it) and nothing waits for recovery.
TEST(FullDisk, TheReserveRecordsTheUndoEvenWhenTheSwapTookTheLastByte) {
  auto plan = make_plan(4, {0, 1, 2, 3});
  for (long free_bytes = 0; free_bytes <= room_of_whole_update(*plan); ++free_bytes) {
    simulated_install disk(*plan);
    disk.set_free_bytes(free_bytes);
    if (!record_prepared(disk.ops())) continue;
    const swap_report report = swap_files(disk.ops(), plan->entries);
    SCOPED_TRACE(::testing::Message() << free_bytes << " bytes free");
    ASSERT_NE(report.outcome, swap_outcome::not_undone);
    ASSERT_NE(report.outcome, swap_outcome::not_recorded);
    if (report.outcome == swap_outcome::not_committed) {
      ASSERT_EQ(report.failure_class, io_error_class::disk);
      ASSERT_TRUE(is_version(disk, plan->old_tree));
    }
  }
}

// Recovery that stops on a full disk says so by its exit code, so the launch can tell the user to
// free room; one that stops on a file in use keeps the code of a failure not undone.
TEST(FullDisk, RecoveryStoppedByAFullDiskHasAnExitCodeOfItsOwn) {
  auto plan = make_plan(4, {0, 1, 2, 3});
  const struct {
    std::uint32_t error;
    bool disk_full;
    std::uint32_t code;
  } rows[] = {{112, true, exit_recovery_disk_full}, {39, true, exit_recovery_disk_full}, {23, false, exit_update_not_undone}, {32, false, exit_update_not_undone}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.error);
    simulated_install disk(*plan);
    ASSERT_TRUE(record_prepared(disk.ops()));
    ASSERT_TRUE(disk.ops().set_journal_state(disk.ops().context, journal_state::comprometido));
    disk.fail_step(1, r.error, 1000);
    const recovery_outcome stopped = recover(disk);
    EXPECT_EQ(stopped.result, recovery_result::failed);
    EXPECT_EQ(stopped.disk_full, r.disk_full);
    EXPECT_EQ(recovery_exit_code(stopped), r.code);
    EXPECT_TRUE(is_version(disk, plan->old_tree));
    // Room freed: the next recovery completes the update.
    disk.fail_step(0, 0);
    const recovery_outcome completed = recover(disk);
    EXPECT_EQ(completed.result, recovery_result::done);
    EXPECT_EQ(recovery_exit_code(completed), exit_ok);
    EXPECT_TRUE(is_version(disk, plan->new_tree));
  }
}

}  // namespace
}  // namespace vortaline::updater::testing
