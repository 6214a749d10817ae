// Every fallible step of the swap engine failing once, with an error of each class: a file in
// use (access denied, sharing violation), a full disk, a file gone. The engine must report what
// its tables say, and a later clean recovery must still reach exactly the old or the new version.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "simulated_install.h"
#include "updater/apply_sequence.h"
#include "updater/swap_engine.h"

namespace vortaline::updater::testing {
namespace {

constexpr std::uint32_t fault_errors[] = {5 /* ACCESS_DENIED */, 32 /* SHARING_VIOLATION */, 112 /* DISK_FULL */,
                                          2 /* FILE_NOT_FOUND */};

// A disk in a given situation, built by running the applier's steps on a fresh one.
struct situation {
  const char* name;
  std::function<void(simulated_install&, const update_plan&)> build;
};

void write_state(simulated_install& disk, journal_state state) {
  swap_ops ops = disk.ops();
  ops.set_journal_state(ops.context, state);
}

void swapped(simulated_install& disk, const update_plan& plan) {
  write_state(disk, journal_state::preparado);
  write_state(disk, journal_state::comprometido);
  ASSERT_EQ(roll_forward(disk.ops(), plan.entries), std::nullopt);
}

// Half the entries swapped, then the power went.
void half_swapped(simulated_install& disk, const update_plan& plan) {
  write_state(disk, journal_state::preparado);
  write_state(disk, journal_state::comprometido);
  disk.stop_after(static_cast<long>(plan.entries.size()) * 3);
  roll_forward(disk.ops(), plan.entries);
  disk.revive();
}

// Swapped, applied, and the undo ordered: the journal says REVERTENDO, nothing moved back yet.
void undo_begun(simulated_install& disk, const update_plan& plan) {
  swapped(disk, plan);
  write_state(disk, journal_state::aplicado);
  write_state(disk, journal_state::revertendo);
}

void roll_back_half(simulated_install& disk, const update_plan& plan) {
  undo_begun(disk, plan);
  disk.stop_after(static_cast<long>(plan.entries.size()));
  roll_back(disk.ops(), plan.entries);
  disk.revive();
}

const situation situations[] = {
    {"PREPARADO", [](simulated_install& d, const update_plan&) { write_state(d, journal_state::preparado); }},
    {"COMPROMETIDO, nothing moved", [](simulated_install& d, const update_plan&) {
       write_state(d, journal_state::preparado);
       write_state(d, journal_state::comprometido);
     }},
    {"COMPROMETIDO, half moved", half_swapped},
    {"CONCLUIDO", [](simulated_install& d, const update_plan& p) {
       swapped(d, p);
       write_state(d, journal_state::aplicado);
       d.files(place::old).clear();
       write_state(d, journal_state::concluido);
     }},
    {"REVERTENDO, half undone", roll_back_half},
    {"REVERTIDO", [](simulated_install& d, const update_plan& p) {
       undo_begun(d, p);
       roll_back(d.ops(), p.entries);
       write_state(d, journal_state::revertido);
     }},
};

// The version a clean recovery reaches from what the faulted run left on disk.
expectation settled(const simulated_install& disk, bool cleared_means_new) {
  switch (disk.journal_state()) {
    case journal_state::comprometido:
    case journal_state::aplicado: return {true, journal_state::aplicado, recovery_result::done};
    case journal_state::concluido: return {true, journal_state::none, recovery_result::done};
    case journal_state::revertendo: return {false, journal_state::none, recovery_result::undone};
    default: return {cleared_means_new, journal_state::none, recovery_result::done};
  }
}

// A staged copy that cannot be read fails like any other step: by the class of its error.
io_error_class class_of_fault(const simulated_install&, std::uint32_t error) { return classify_io_error(error); }

bool went_through(const simulated_install& disk, journal_state state) {
  for (auto [from, to] : disk.transitions()) {
    if (to == state) return true;
  }
  return false;
}

class SwapFaults : public ::testing::Test {
 protected:
  void TearDown() override {
    std::printf("faults checked: %ld\n", faults_);
    RecordProperty("faults", static_cast<int>(faults_));
  }

  // Runs `action` on copies of `start`, failing its k-th step with each error for every k.
  void for_each_fault(const simulated_install& start,
                      const std::function<void(simulated_install&, std::uint32_t)>& action) {
    simulated_install clean = start;
    long before = clean.steps_done();
    action(clean, 0);
    long steps = clean.steps_done() - before;
    for (long k = 1; k <= steps; ++k) {
      for (std::uint32_t error : fault_errors) {
        SCOPED_TRACE(::testing::Message() << "step " << k << " of " << steps << " fails with " << error);
        simulated_install disk = start;
        disk.fail_step(k, error);
        action(disk, error);
        ++faults_;
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }

  long faults_ = 0;
};

const std::size_t plan_sizes[] = {1, 2, 3, 5, 8, 13};

TEST_F(SwapFaults, RollForwardStopsWithTheClassOfTheFailedStepAndRecoveryFinishesIt) {
  for (std::size_t count : plan_sizes) {
    auto plan = make_plan(count, {0, 1, 2, 3});
    simulated_install start(*plan);
    write_state(start, journal_state::preparado);
    write_state(start, journal_state::comprometido);
    for_each_fault(start, [&](simulated_install& disk, std::uint32_t error) {
      const std::optional<io_error_class> failure = roll_forward(disk.ops(), plan->entries);
      if (error == 0) return;
      ASSERT_EQ(failure, class_of_fault(disk, error));
      ASSERT_EQ(disk.journal_state(), journal_state::comprometido);
      recovery_outcome outcome = recover(disk);
      ASSERT_TRUE(coherent(disk, *plan, {true, journal_state::aplicado, recovery_result::done}, outcome.state));
    });
  }
}

// Any account that can read the install folder can hold a staged copy open without sharing, and
// a failing disk cannot read it either: neither is a damaged copy, so the update stays committed
// for a later try. Only a copy read to the end whose hash differs undoes it.
TEST(SwapStagedCopy, AnUnreadableCopyKeepsTheUpdateCommittedAndOnlyADifferentHashUndoesIt) {
  struct row {
    const char* name;
    std::uint32_t read_error;  // 0: the copy reads, its content damaged
    recovery_result result;
    journal_state state;
  };
  const row rows[] = {
      {"held without sharing", 32 /* SHARING_VIOLATION */, recovery_result::failed, journal_state::comprometido},
      {"refused", 5 /* ACCESS_DENIED */, recovery_result::failed, journal_state::comprometido},
      {"unreadable disk", 23 /* CRC */, recovery_result::failed, journal_state::comprometido},
      {"damaged", 0, recovery_result::undone, journal_state::none},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    auto plan = make_plan(3, {0});
    simulated_install disk(*plan);
    write_state(disk, journal_state::preparado);
    write_state(disk, journal_state::comprometido);
    ASSERT_EQ(roll_forward(disk.ops(), std::span(plan->entries).first(1)), std::nullopt);  // the first entry swapped
    const std::string second(plan->entries[1].path);
    if (r.read_error != 0) {
      disk.fail_step(5, r.read_error);  // three exists of the swapped first entry, then exists, hash
    } else {
      disk.files(place::novo)[second] += " damaged";
    }
    recovery_outcome outcome = recover(disk);
    if (r.read_error != 0) {
      ASSERT_EQ(disk.faulted_kind(), step_kind::hash);
    }
    EXPECT_EQ(outcome.result, r.result);
    EXPECT_EQ(outcome.state, r.state);
    EXPECT_EQ(disk.journal_state(), r.state);
    if (r.read_error == 0) {
      EXPECT_TRUE(coherent(disk, *plan, {false, journal_state::none, recovery_result::undone}, outcome.state));
      continue;
    }
    // Nothing was undone: the first entry stays swapped, the held copy stays staged.
    EXPECT_FALSE(went_through(disk, journal_state::revertendo));
    EXPECT_EQ(disk.files(place::install).at(std::string(plan->entries[0].path)),
              plan->new_tree.at(std::string(plan->entries[0].path)));
    EXPECT_EQ(disk.files(place::novo).count(second), 1u);
    // Once the copy can be read, the next recovery completes the update.
    recovery_outcome later = recover(disk);
    EXPECT_TRUE(coherent(disk, *plan, {true, journal_state::aplicado, recovery_result::done}, later.state));
  }
}

TEST_F(SwapFaults, RollBackGoesOnPastAFailureAndRestoresEveryOtherEntry) {
  for (std::size_t count : plan_sizes) {
    auto plan = make_plan(count, {0, 1, 2});
    simulated_install start(*plan);
    undo_begun(start, *plan);
    for_each_fault(start, [&](simulated_install& disk, std::uint32_t error) {
      bool done = roll_back(disk.ops(), plan->entries);
      if (error == 0) {
        ASSERT_TRUE(done);
        return;
      }
      ASSERT_FALSE(done);
      // Exactly one entry is not back: the one whose step failed; none when the step that failed
      // removed the added files' folders (recovery removes them again).
      std::size_t not_back = 0;
      for (const journal_entry& e : plan->entries) {
        std::string path(e.path);
        auto it = disk.files(place::install).find(path);
        bool back = plan->old_tree.count(path) ? (it != disk.files(place::install).end() &&
                                                  it->second == plan->old_tree.at(path))
                                               : it == disk.files(place::install).end();
        not_back += !back;
      }
      ASSERT_EQ(not_back, disk.faulted_kind() == step_kind::folders ? 0u : 1u);
      recovery_outcome outcome = recover(disk);
      ASSERT_EQ(outcome.result, recovery_result::undone);
      ASSERT_TRUE(coherent(disk, *plan, {false, journal_state::none, recovery_result::undone}, outcome.state));
    });
  }
}

TEST_F(SwapFaults, FinishUndoIsDoneWhenEitherTheJournalOrTheClearUpRecordsIt) {
  for (std::size_t count : plan_sizes) {
    auto plan = make_plan(count, {0, 1, 2, 3});
    simulated_install start(*plan);
    undo_begun(start, *plan);
    for_each_fault(start, [&](simulated_install& disk, std::uint32_t error) {
      journal_state left = journal_state::revertendo;
      undo_result result = finish_undo(disk.ops(), plan->entries, left);
      if (error == 0) {
        ASSERT_EQ(result, undo_result::undone);
        return;
      }
      ASSERT_EQ(left, disk.journal_state());
      switch (disk.faulted_kind()) {
        case step_kind::journal:  // cleared instead
          ASSERT_EQ(result, undo_result::undone);
          ASSERT_EQ(left, journal_state::none);
          break;
        case step_kind::clear:
          ASSERT_EQ(result, undo_result::undone);
          ASSERT_NE(left, journal_state::revertendo);
          break;
        default:  // roll-back failed
          ASSERT_EQ(result, undo_result::incomplete);
          ASSERT_EQ(left, journal_state::revertendo);
          break;
      }
      recovery_outcome outcome = recover(disk);
      recovery_result settled_result = left == journal_state::revertendo ? recovery_result::undone : recovery_result::done;
      ASSERT_EQ(outcome.result, settled_result);
      ASSERT_TRUE(coherent(disk, *plan, {false, journal_state::none, settled_result}, outcome.state));
    });
  }
}

TEST_F(SwapFaults, RecoveryOfEveryStateAnswersAsItsTableSaysAndALaterRecoveryStillSettles) {
  for (std::size_t count : plan_sizes) {
    auto plan = make_plan(count, {0, 2, 1, 0});
    for (const situation& s : situations) {
      SCOPED_TRACE(::testing::Message() << s.name << ", " << count << " entries");
      simulated_install start(*plan);
      s.build(start, *plan);
      if (HasFatalFailure()) return;
      const journal_state state = start.journal_state();
      const bool cleared_means_new = state == journal_state::concluido;
      for_each_fault(start, [&](simulated_install& disk, std::uint32_t error) {
        recovery_outcome outcome = recover(disk);
        if (error == 0) return;
        if (outcome.result == recovery_result::not_cleared) {
          // A clear-up that failed after the journal went leaves no journal behind.
          ASSERT_TRUE(disk.journal_state() == outcome.state || disk.journal_state() == journal_state::none);
        } else {
          ASSERT_EQ(disk.journal_state(), outcome.state);
        }
        switch (state) {
          case journal_state::preparado:
          case journal_state::concluido:
          case journal_state::revertido:
            ASSERT_EQ(outcome.result, recovery_result::not_cleared);
            break;
          case journal_state::comprometido: {
            bool undone = went_through(disk, journal_state::revertendo);
            if (disk.faulted_kind() == step_kind::journal) {
              ASSERT_EQ(outcome.result, recovery_result::failed);
              ASSERT_EQ(outcome.state, journal_state::comprometido);
            } else if (class_of_fault(disk, error) != io_error_class::vanished) {
              // A file in use or a full disk may pass: nothing is undone, the journal stays.
              ASSERT_EQ(outcome.result, recovery_result::failed);
              ASSERT_EQ(outcome.state, journal_state::comprometido);
              ASSERT_FALSE(undone);
            } else {
              ASSERT_TRUE(undone);
              ASSERT_EQ(outcome.result, recovery_result::undone);
            }
            break;
          }
          case journal_state::revertendo:
            if (disk.faulted_kind() == step_kind::journal || disk.faulted_kind() == step_kind::clear) {
              ASSERT_EQ(outcome.result, recovery_result::undone);
            } else {
              ASSERT_EQ(outcome.result, recovery_result::failed);
              ASSERT_EQ(outcome.state, journal_state::revertendo);
            }
            break;
          default:  // the states the sweep starts from are the ones above
            break;
        }
        const bool undone = went_through(disk, journal_state::revertendo);
        expectation want = settled(disk, cleared_means_new && !undone);
        recovery_outcome second = recover(disk);
        ASSERT_EQ(second.result, want.result);
        ASSERT_TRUE(coherent(disk, *plan, want, second.state));
      });
    }
  }
}

TEST_F(SwapFaults, AFailedCommitKeepsTheNewVersionAndItsJournal) {
  for (std::size_t count : plan_sizes) {
    auto plan = make_plan(count, {0, 1, 2, 3});
    simulated_install start(*plan);
    swapped(start, *plan);
    write_state(start, journal_state::aplicado);
    for_each_fault(start, [&](simulated_install& disk, std::uint32_t error) {
      bool committed = commit_swap(disk.ops(), &simulated_install::discard_old);
      if (error == 0) {
        ASSERT_TRUE(committed);
        return;
      }
      if (disk.faulted_kind() == step_kind::clear) {
        ASSERT_TRUE(committed);  // the clear-up's result is not checked; CONCLUIDO says what is left
      } else {
        ASSERT_FALSE(committed);
        ASSERT_EQ(disk.journal_state(), journal_state::aplicado);
      }
      recovery_outcome outcome = recover(disk);
      ASSERT_EQ(disk.files(place::install), plan->new_tree);
      ASSERT_EQ(outcome.result, recovery_result::done);
    });
  }
}

// A file created where the update adds one, after the preparation and before the swap (the
// application still runs): the swap stops as for a file in use, the undo takes out only what the
// update put in, and the stranger's file stays with its content.
TEST(SwapAddedFile, AFileThatAppearedAtAnAddedPlaceIsNeitherReplacedNorDeleted) {
  auto plan = make_plan(6, {0, 1, 2});  // entries 1 and 4 add a file
  ASSERT_EQ(plan->entries[4].operation, journal_operation::adicionar);
  simulated_install disk(*plan);
  ASSERT_TRUE(record_prepared(disk.ops()));
  const std::string stranger = plan->paths[4];
  disk.files(place::install)[stranger] = "made while the application ran";

  const swap_report report = swap_files(disk.ops(), plan->entries);
  EXPECT_EQ(report.outcome, swap_outcome::undone);
  EXPECT_EQ(report.failure_class, io_error_class::violation);
  file_map expected = plan->old_tree;
  expected[stranger] = "made while the application ran";
  EXPECT_EQ(disk.files(place::install), expected);
}

}  // namespace
}  // namespace vortaline::updater::testing
