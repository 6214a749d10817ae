// The real applier killed at random moments, as a power cut would stop it, then recovery mode:
// every run must leave exactly the old or exactly the new installation, byte for byte, and a work
// folder the next applier accepts, which the test proves by running one more applier.
//
// The moments are drawn uniformly over the length of an uninterrupted run: the median of the
// whole runs seen so far (one measured first, then every later applier that installed the update
// from the old version), so a slow or quick start of Wine does not skew the series. The
// order the stand-in orchestrator gives (COMMIT, DESFAZER or MANTER) is drawn as well, so the
// kills also fall into the commit, the undo and the keeping. Seeded: the seed is printed, and
// VORTALINE_KILL_SEED repeats a series; VORTALINE_KILL_RUNS changes the number of runs (200).
// A summary line tells where the kills fell, from what the stand-in had received when it killed
// (also written to kill-runs-summary.txt beside the test executable).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <algorithm>
#include <random>
#include <vector>
#include <string>

#include "staged_update_win.h"
#include "support_win.h"
#include "update_peer_support_win.h"

namespace vortaline::testing {
namespace {

constexpr int default_runs = 200;
constexpr DWORD killed_exit = 99;  // the code the stand-in ends the applier with
const char* const work_folder = ".atualizacao/";

std::uint64_t seed_from_environment() {
  if (const char* text = std::getenv("VORTALINE_KILL_SEED"); text && *text) return std::strtoull(text, nullptr, 10);
  return static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
}

int runs_from_environment() {
  if (const char* text = std::getenv("VORTALINE_KILL_RUNS"); text && *text) return std::atoi(text);
  return default_runs;
}

// Where the applier was when it was killed, from what the stand-in had received by then.
std::string phase_of(const peer_outcome& o) {
  if (o.exit_code != killed_exit || o.lines_at_kill < 0) return "ended_before_kill";
  if (!o.accepted) return "before_connecting";
  switch (o.lines_at_kill) {
    case 0: return "verifying_and_copying";          // settling, signature, copy into novo, PREPARADO
    case 1: return "waiting_and_swapping";           // after PRONTO-PARA-TROCAR: watch, COMPROMETIDO, swap
    case 2: return "order_commit_undo_keep";         // after APLICADO
    default: return "after_final_event";
  }
}

void restore(const staged_update& update) {
  delete_tree(update.install().folder());
  ASSERT_TRUE(write_tree(update.install().folder(), update.old_tree()));
  ASSERT_TRUE(tree_difference(update.old_tree(), update.current_tree()).empty());
}

TEST(ApplierKilledAtRandom, EveryRunEndsOldOrNewAndTheNextApplierGoesOn) {
  const std::uint64_t seed = seed_from_environment();
  const int runs = runs_from_environment();
  std::printf("kill-runs seed=%llu runs=%d (VORTALINE_KILL_SEED=%llu repeats this series)\n",
              static_cast<unsigned long long>(seed), runs, static_cast<unsigned long long>(seed));
  std::mt19937_64 random(seed);

  staged_update update;
  ASSERT_TRUE(update.ready()) << update.error();
  const file_tree old_files = outside_work_folder(update.old_tree());
  const file_tree new_files = update.new_tree();

  // An uninterrupted run gives the span over which the kills are spread.
  peer_outcome whole = run_applier_with_peer(update.exe(), update.intent());
  ASSERT_TRUE(whole.finished);
  ASSERT_EQ(whole.exit_code, 0u) << whole.lines;
  ASSERT_EQ(whole.lines, "PRONTO-PARA-TROCAR\nAPLICADO\nCONCLUIDO\n");
  ASSERT_TRUE(tree_difference(new_files, update.current_tree()).empty());
  std::vector<DWORD> whole_runs_ms = {whole.lasted_ms};
  auto span_ms = [&] {
    std::vector<DWORD> sorted = whole_runs_ms;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2] + 1;
  };

  const char* const orders[] = {"COMMIT", "COMMIT", "DESFAZER", "MANTER"};
  std::map<std::string, int> phases;
  std::map<std::string, int> ends;  // old, new, new_kept (journal APLICADO left for the next applier)
  const auto started = std::chrono::steady_clock::now();
  for (int run = 0; run < runs; ++run) {
    restore(update);
    if (HasFatalFailure()) return;
    // The seed fixes where in the run each kill falls (a fraction of it) and the order; the run's
    // length in milliseconds is the machine's.
    const double fraction = std::uniform_real_distribution<double>(0.0, 1.0)(random);
    const long kill_ms = static_cast<long>(fraction * span_ms());
    const std::string order = orders[std::uniform_int_distribution<int>(0, 3)(random)];
    SCOPED_TRACE("run " + std::to_string(run) + ", seed " + std::to_string(seed) + ", kill after " +
                 std::to_string(kill_ms) + " ms, order " + order);

    peer_outcome killed = run_applier_with_peer(update.exe(), update.intent(), {order, kill_ms});
    ASSERT_TRUE(killed.finished);
    ++phases[phase_of(killed)];

    run_result recovery = run_program(update.exe(), {L"--vortaline-recuperar"});
    EXPECT_TRUE(recovery.exit_code == 0 || recovery.exit_code == 217) << "recovery ended with " << recovery.exit_code;

    const file_tree after = update.current_tree();
    const file_tree program = outside_work_folder(after);
    // An undo leaves the folders the swap made for added files, empty: the old version is
    // compared file by file.
    const bool is_old = tree_difference(files_of(old_files), files_of(program)).empty();
    const bool is_new = tree_difference(new_files, program).empty();
    ASSERT_TRUE(is_old || is_new) << "neither version; against the new one:\n" << tree_difference(new_files, program)
                                  << "against the old one:\n" << tree_difference(files_of(old_files), files_of(program))
                                  << "events:\n" << killed.lines;
    // Recovery settles every journal but one: an update installed and kept (APLICADO, the replaced
    // files in old), which the next applier commits. A work folder without a journal (copies of
    // an abandoned preparation, or the rest of one being cleared) is no record at all: the next
    // applier clears it.
    const bool kept = file_exists(update.install() / L".atualizacao\\journal");
    if (kept) {
      EXPECT_TRUE(is_new);
      EXPECT_EQ(read_file(update.install() / L".atualizacao\\journal").substr(0, 16), "ESTADO APLICADO\n");
    } else if (after.count(work_folder) != 0) {
      ++ends["work_folder_without_journal"];
    }
    ++ends[is_old ? "old" : kept ? "new_kept" : "new"];

    // The next applier accepts what was left: it installs the update over the old version, or
    // commits a kept one and refuses the same update again as not newer.
    peer_outcome next = run_applier_with_peer(update.exe(), update.intent());
    ASSERT_TRUE(next.finished);
    if (is_old) {
      EXPECT_EQ(next.lines, "PRONTO-PARA-TROCAR\nAPLICADO\nCONCLUIDO\n");
      EXPECT_EQ(next.exit_code, 0u);
      whole_runs_ms.push_back(next.lasted_ms);
    } else {
      EXPECT_EQ(next.lines, "FALHOU DOWNGRADE\n");
      EXPECT_EQ(next.exit_code, 212u);
    }
    const std::string difference = tree_difference(new_files, update.current_tree());
    ASSERT_TRUE(difference.empty()) << difference;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::string summary = "kill-runs seed=" + std::to_string(seed) + " runs=" + std::to_string(runs) +
                        " median_whole_run_ms=" + std::to_string(span_ms() - 1);
  for (const auto& [phase, count] : phases) summary += " " + phase + "=" + std::to_string(count);
  for (const auto& [end, count] : ends) summary += " ended_" + end + "=" + std::to_string(count);
  char tail[64];
  std::snprintf(tail, sizeof tail, " seconds=%.0f", seconds);
  std::printf("%s%s\n", summary.c_str(), tail);
  // Also beside the test executable, where a run under ctest, which keeps no output of a passing
  // test, can be read afterwards.
  write_file(bin_folder() + L"\\kill-runs-summary.txt", summary + tail + "\n");
}

}  // namespace
}  // namespace vortaline::testing
