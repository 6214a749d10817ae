// Power cuts on a disk that forgets what was not forced to it (volatile_disk.h): the applier's
// copy pass and swap cut after every primitive, every state the disk may come back in
// recovered. Recovery must leave exactly the old or the new version with nothing lost, and the
// launch gate must read the journal it left; a run that ended must be found as it ended.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>

#include "updater/apply_sequence.h"
#include "updater/swap_engine.h"
#include "volatile_disk.h"

namespace vortaline::updater::testing {
namespace {

using ending = apply_ending;

constexpr std::uint64_t sample_seed = 0x5eed'2026'0030ull;
// Cut states enumerated up to this many per crash point; beyond it, this many drawn at random.
// Plans of up to `fully_sampled_entries` entries get `choices_per_point_small` each; larger plans, whose
// copy pass alone leaves 4^n states, get `choices_per_point_large`.
constexpr std::uint64_t choices_per_point_small = 4096;
constexpr std::uint64_t choices_per_point_large = 8;
constexpr std::size_t fully_sampled_entries = 8;
std::uint64_t choices_per_point = choices_per_point_small;

// The applier from its copy pass on: copies, PREPARADO, the swap, the order.
void run_applier(volatile_disk& disk, const update_plan& plan, ending order) {
  if (!disk.stage_copies()) return;
  apply_update(disk.ops(), plan.entries, order, &volatile_disk::discard_old);
}

enum class version { old_one, new_one, either };

struct expectation {
  version install;
  journal_state state;  // after recovery
  recovery_result result;
};

// What recovery must reach from the journal a cut left. Without a journal nothing had begun or
// the run had already cleared its work folder: the install folder is settled as it is.
expectation expected_after(journal_state found) {
  switch (found) {
    case journal_state::preparado: return {version::old_one, journal_state::none, recovery_result::done};
    case journal_state::comprometido: return {version::new_one, journal_state::aplicado, recovery_result::done};
    case journal_state::aplicado: return {version::new_one, journal_state::aplicado, recovery_result::done};
    case journal_state::concluido: return {version::new_one, journal_state::none, recovery_result::done};
    case journal_state::revertendo: return {version::old_one, journal_state::none, recovery_result::undone};
    case journal_state::revertido: return {version::old_one, journal_state::none, recovery_result::done};
    default: return {version::either, journal_state::none, recovery_result::done};
  }
}

const char* name_of(version v) { return v == version::old_one ? "old" : (v == version::new_one ? "new" : "either"); }

// Which version the install folder holds exactly, or either when it is neither (a mixed tree).
version held_version(const volatile_disk& disk, const update_plan& plan) {
  if (disk.install_is(plan.new_tree)) return version::new_one;
  if (disk.install_is(plan.old_tree)) return version::old_one;
  return version::either;
}

::testing::AssertionResult readable(const volatile_disk& cut) {
  if (cut.gate_state() == journal_state::unreadable) {
    return ::testing::AssertionFailure() << "the cut left a journal the launch gate cannot read ("
                                         << cut.journal_text().size() << " bytes)";
  }
  return ::testing::AssertionSuccess();
}

// The disk after recovery against what the cut's journal asks for.
::testing::AssertionResult settled(const volatile_disk& disk, const update_plan& plan, const expectation& want,
                                   const recovery_outcome& outcome, version before) {
  const version held = held_version(disk, plan);
  if (held == version::either) return ::testing::AssertionFailure() << "install folder is neither version";
  const version wanted = want.install == version::either ? before : want.install;
  if (held != wanted) {
    return ::testing::AssertionFailure() << "install folder is the " << name_of(held) << " version, expected the "
                                         << name_of(wanted);
  }
  if (outcome.result != want.result || outcome.state != want.state) {
    return ::testing::AssertionFailure() << "recovery gave " << static_cast<int>(outcome.result) << " leaving " << outcome.state
                                         << ", expected " << static_cast<int>(want.result) << " leaving " << want.state;
  }
  if (disk.gate_state() != want.state || state_blocks_start(disk.gate_state()) != gate_decision::open) {
    return ::testing::AssertionFailure() << "the launch gate reads " << disk.gate_state() << " after recovery";
  }
  // Until a commit discards them, the replaced files wait in old with their content.
  if (want.state == journal_state::aplicado) {
    const file_map old = disk.files(place::old);
    for (const auto& [path, content] : old) {
      if (plan.old_tree.count(path) == 0 || plan.old_tree.at(path) != content) {
        return ::testing::AssertionFailure() << "replaced file damaged: " << path;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

struct tally {
  long points = 0;
  long choices = 0;
  long recovery_points = 0;
  long recovery_choices = 0;
  std::map<std::string, long> outcomes;
};

// The cut states of `disk` to look at: all of them, or a seeded sample.
template <typename Visit>
::testing::AssertionResult each_cut(const volatile_disk& disk, std::uint64_t salt, Visit&& visit) {
  const std::uint64_t count = disk.choice_count();
  if (count <= choices_per_point) {
    for (std::uint64_t c = 0; c < count; ++c) {
      if (auto r = visit(disk.after_cut(c)); !r) return r << " (cut state " << c << " of " << count << ")";
    }
    return ::testing::AssertionSuccess();
  }
  std::mt19937_64 draw(sample_seed ^ salt);
  for (std::uint64_t k = 0; k < choices_per_point; ++k) {
    const std::uint64_t c = draw() % count;
    if (auto r = visit(disk.after_cut(c)); !r) {
      return r << " (cut state " << c << " of " << count << ", seed " << (sample_seed ^ salt) << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

// Recovery on one cut state; with `crash_recovery`, recovery is also cut after each of its
// primitives and run again on every state that cut may leave.
::testing::AssertionResult recover_cut(volatile_disk&& cut, const update_plan& plan, bool crash_recovery,
                                       tally& counts) {
  if (auto r = readable(cut); !r) return r;
  const expectation want = expected_after(cut.gate_state());
  const version before = held_version(cut, plan);
  std::optional<volatile_disk> kept;
  if (crash_recovery) kept.emplace(cut);
  volatile_disk& disk = cut;
  const recovery_outcome outcome = recover(disk);
  ++counts.choices;
  ++counts.outcomes[std::string(name_of(held_version(disk, plan))) + " version, journal " +
                    std::to_string(static_cast<int>(outcome.state)) + ", recovery " + std::to_string(static_cast<int>(outcome.result))];
  if (auto r = settled(disk, plan, want, outcome, before); !r) return r;
  if (!crash_recovery) return ::testing::AssertionSuccess();

  // Recovery run once more, watched: the state after each of its primitives but the last is a
  // place it can be cut, as a run stopped there would leave it.
  const version wanted = want.install == version::either ? before : want.install;
  volatile_disk again = *kept;
  std::optional<volatile_disk> previous;
  std::optional<::testing::AssertionResult> failure;
  auto cut_recovery_at = [&](const volatile_disk& stopped) {
    const long j = stopped.primitives_done();
    ++counts.recovery_points;
    auto r = each_cut(stopped, static_cast<std::uint64_t>(j), [&](volatile_disk&& last) {
      ++counts.recovery_choices;
      if (auto ok = readable(last); !ok) return ok;
      expectation next = expected_after(last.gate_state());
      if (next.install == version::either) next.install = wanted;
      const recovery_outcome o = recover(last);
      return settled(last, plan, next, o, wanted) << " (recovery cut after " << j << ")";
    });
    if (!r) failure.emplace(r);
  };
  auto after_each = [&](const volatile_disk& now) {
    if (failure) return;
    if (previous) cut_recovery_at(*previous);
    previous.emplace(now);
  };
  again.watch(after_each);
  recover(again);
  if (failure) return *failure;
  return ::testing::AssertionSuccess();
}

const std::vector<int> op_patterns[] = {{0, 1, 2}, {0, 0, 2, 1, 0}, {2, 1, 0, 3}, {1, 0, 2, 2}};

// Every crash point of the applier on plans of `from`..`to` entries with each order; recovery
// itself cut for plans up to `recovery_cut_up_to` entries. With `file_in_the_way`, each plan adds
// its first files where the installation has a file in place of their folder.
::testing::AssertionResult sweep(std::size_t from, std::size_t to, std::size_t recovery_cut_up_to,
                                 barrier_set barriers, tally& counts, bool file_in_the_way = false) {
  for (std::size_t count = from; count <= to; ++count) {
    auto plan = file_in_the_way ? make_plan(count, {1, 0, 2}) : make_plan(count, op_patterns[count % 4]);
    if (file_in_the_way) put_file_in_the_way(*plan);
    choices_per_point = count <= fully_sampled_entries ? choices_per_point_small : choices_per_point_large;
    for (ending order : {ending::commit, ending::undo, ending::keep}) {
      volatile_disk whole(*plan, barriers);
      run_applier(whole, *plan, order);
      const long primitives = whole.primitives_done();
      // A run that ended is found as it ended, whatever its last changes still held in memory:
      // its version, and a journal the launch gate lets through.
      auto ended = each_cut(whole, 0, [&](volatile_disk&& cut) -> ::testing::AssertionResult {
        const version expected = order == ending::undo ? version::old_one : version::new_one;
        if (held_version(cut, *plan) != expected || state_blocks_start(cut.gate_state()) != gate_decision::open) {
          return ::testing::AssertionFailure() << "after the run ended, a cut finds the " << name_of(held_version(cut, *plan))
                                               << " version and journal " << cut.gate_state();
        }
        return ::testing::AssertionSuccess();
      });
      if (!ended) return ended << " (" << count << " entries, order " << static_cast<int>(order) << ")";

      // The applier run once more, watched: the state after each primitive is a crash point, as
      // a run stopped there would leave it.
      volatile_disk disk(*plan, barriers);
      std::optional<::testing::AssertionResult> failure;
      auto cut_at = [&](const volatile_disk& stopped) {
        if (failure) return;
        const long k = stopped.primitives_done();
        ++counts.points;
        auto r = each_cut(stopped, static_cast<std::uint64_t>(k), [&](volatile_disk&& cut) {
          return recover_cut(std::move(cut), *plan, count <= recovery_cut_up_to, counts);
        });
        if (!r) {
          failure.emplace(r << " (" << count << " entries, order " << static_cast<int>(order) << ", cut after " << k
                            << " of " << primitives << " primitives)");
        }
      };
      disk.watch(cut_at);
      run_applier(disk, *plan, order);
      if (failure) return *failure;
    }
  }
  return ::testing::AssertionSuccess();
}

// The sweep over plans of `from`..`to` entries with all the barriers, and its counts.
void sweep_and_report(std::size_t from, std::size_t to, bool file_in_the_way = false) {
  tally counts;
  ASSERT_TRUE(sweep(from, to, 3, barrier_set{}, counts, file_in_the_way));
  std::printf("power-loss sweep%s, %zu to %zu entries: %ld crash points, %ld cut states recovered; recovery cut at %ld "
              "points, %ld cut states; sample seed %llu, %llu states per point up to %zu entries, %llu beyond\n",
              file_in_the_way ? " with a file in the way" : "", from, to, counts.points, counts.choices,
              counts.recovery_points, counts.recovery_choices,
              static_cast<unsigned long long>(sample_seed), static_cast<unsigned long long>(choices_per_point_small),
              fully_sampled_entries, static_cast<unsigned long long>(choices_per_point_large));
  for (const auto& [outcome, n] : counts.outcomes) std::printf("  %s: %ld\n", outcome.c_str(), n);
  ::testing::Test::RecordProperty("crash_points", static_cast<int>(counts.points));
  ::testing::Test::RecordProperty("cut_states", static_cast<int>(counts.choices));
}

// Plans of 1 to 50 entries in three parts of similar cost, which ctest runs side by side: the
// small plans, every cut state of theirs, recovery cut too up to 3 entries; then the large ones.
TEST(PowerLoss, EveryCutOfTheApplierAndOfRecoveryEndsInExactlyTheOldOrTheNewVersionUpTo8Entries) {
  sweep_and_report(1, fully_sampled_entries);
}
TEST(PowerLoss, EveryCutOfTheApplierAndOfRecoveryEndsInExactlyTheOldOrTheNewVersionFrom9To38Entries) {
  sweep_and_report(fully_sampled_entries + 1, 38);
}
TEST(PowerLoss, EveryCutOfTheApplierAndOfRecoveryEndsInExactlyTheOldOrTheNewVersionFrom39To50Entries) {
  sweep_and_report(39, 50);
}
// A file where an added file's folder will be: swapped under its own entry, back after an undo.
TEST(PowerLoss, EveryCutWithAFileWhereAnAddedFolderWillBeEndsInExactlyOneVersion) {
  sweep_and_report(1, 6, true);
}

// Each barrier the sweep relies on, taken away, lets a cut break the installation or the
// journal: the model sees the holes they close.
TEST(PowerLoss, WithoutEachBarrierSomeCutBreaksTheUpdate) {
  struct removed {
    const char* name;
    bool barrier_set::*barrier;
  };
  const removed cases[] = {
      {"flush of the copies in novo", &barrier_set::flush_staged_copies},
      {"flush of journal.tmp", &barrier_set::flush_journal},
      {"write-through rename of the journal", &barrier_set::journal_write_through},
  };
  for (const removed& c : cases) {
    SCOPED_TRACE(c.name);
    barrier_set barriers;
    barriers.*c.barrier = false;
    tally counts;
    const ::testing::AssertionResult found = sweep(1, 4, 0, barriers, counts);
    EXPECT_FALSE(found);
    std::printf("without the %s: %s\n", c.name, found.message());
  }
}

}  // namespace
}  // namespace vortaline::updater::testing
