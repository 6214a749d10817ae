// The real applier killed at random moments, as a power cut would stop it, then recovery mode:
// every run must leave exactly the old or exactly the new installation, byte for byte, and a work
// folder the next applier accepts, which the test proves by running one more applier.
//
// The kills are aimed at the stretches of a run, one drawn for each kill with equal chances:
// before the applier connects, while it verifies and copies, after PRONTO-PARA-TROCAR while it
// waits and swaps, and after APLICADO while it carries out the order and ends. The stand-in
// orchestrator counts the kill's delay from the stretch's first moment as it sees it (the
// applier's start, its acceptance, or the arrival of a line), and the delay is drawn over the
// median length of that stretch in uninterrupted runs (nine measured first, three per order;
// then every run that ended before its kill, and every applier that installed the update from
// the old version after a kill), so a slow start of Wine or a slow disk does not push the kills
// out of the stretch they were meant for. A run that ends before its kill is tried again with a
// new moment, at most twice.
// The order (COMMIT, DESFAZER or MANTER) is drawn as well, so the kills fall into the commit,
// the undo and the keeping. Seeded: the seed is printed, and VORTALINE_KILL_SEED repeats a
// series; VORTALINE_KILL_RUNS changes the number of runs (200). A summary line tells where the
// kills fell (from what the stand-in had received when it killed), the journal state each one
// left, and how the runs ended (also written to kill-runs-summary.txt beside the test executable).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "staged_update_win.h"
#include "support_win.h"
#include "update_peer_support_win.h"

namespace vortaline::testing {
namespace {

constexpr int default_runs = 200;
constexpr int max_attempts = 3;
const char* const work_folder = ".atualizacao/";

// The stretches of an applier run, as the stand-in orchestrator sees them. Each begins at the
// moment the stand-in counts a kill's delay from: the applier's start (line -1), its acceptance
// (line 0), or the arrival of its first, second or third line (PRONTO-PARA-TROCAR, APLICADO and
// the final event).
struct stretch {
  const char* name;
  int from_line;
};
constexpr std::array<stretch, 5> stretches = {{
    {"before_connecting", -1},       // Wine starts the process, the applier reads its intent, connects
    {"verifying_and_copying", 0},    // settling, lock, signature, copy into novo, journal PREPARADO
    {"waiting_and_swapping", 1},     // the process watch, COMPROMETIDO, the swap, journal APLICADO
    {"order_commit_undo_keep", 2},   // the order carried out: commit, undo or keep
    {"after_final_event", 3},        // the channel closed and the process ending
}};
constexpr int stretch_count = static_cast<int>(stretches.size());
// Kills are aimed at the first four. The applier clears its work folder and lets go of its lock
// before it sends its final event, so after that only the channel closes and the process ends,
// within about a millisecond as the stand-in sees it: too short to aim at, and a kill there
// finds nothing left to spoil. The order's stretch is aimed at up to the process's end instead,
// so the kills drawn late in it land there.
constexpr int aimed_count = 4;

std::uint64_t seed_from_environment() {
  if (const char* text = std::getenv("VORTALINE_KILL_SEED"); text && *text) return std::strtoull(text, nullptr, 10);
  return static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
}

int runs_from_environment() {
  if (const char* text = std::getenv("VORTALINE_KILL_RUNS"); text && *text) return std::atoi(text);
  return default_runs;
}

// The moments at which each stretch began and the last one ended, from an uninterrupted run that
// sent its three events; empty otherwise.
std::vector<long> stretch_bounds(const peer_outcome& o) {
  if (!o.accepted || o.accepted_ms < 0 || o.line_ms.size() != 3) return {};
  return {0, o.accepted_ms, o.line_ms[0], o.line_ms[1], o.line_ms[2], static_cast<long>(o.lasted_ms)};
}

// Where the applier was when it was killed, from what the stand-in had received by then.
std::string landed_in(const peer_outcome& o) {
  if (o.lines_at_kill < 0) return "ended_before_kill";
  if (!o.accepted || o.killed_at_ms < o.accepted_ms) return stretches[0].name;
  return stretches[std::min(o.lines_at_kill, stretch_count - 2) + 1].name;
}

// The journal's state as the kill left it, before recovery: "none" without a journal.
std::string journal_state(const staged_update& update) {
  const std::wstring path = update.install() / L".atualizacao\\journal";
  if (!file_exists(path)) return "none";
  const std::string text = read_file(path);
  const std::string prefix = "ESTADO ";
  const std::size_t end = text.find('\n');
  if (text.compare(0, prefix.size(), prefix) != 0 || end == std::string::npos) return "unreadable";
  return text.substr(prefix.size(), end - prefix.size());
}

// The lengths of the stretches in uninterrupted runs. The order matters only from APLICADO on,
// so the last two stretches are kept apart for each order.
class stretch_lengths {
 public:
  void add(const peer_outcome& whole, const std::string& order) {
    const std::vector<long> bounds = stretch_bounds(whole);
    for (int k = 0; k < aimed_count && !bounds.empty(); ++k) {
      const int end = k + 1 == aimed_count ? stretch_count : k + 1;
      seen_[key(k, order)].push_back(bounds[end] - bounds[k]);
    }
  }
  // The median length of an aimed stretch, at least 1 ms.
  long median(int k, const std::string& order) const {
    auto it = seen_.find(key(k, order));
    if (it == seen_.end() || it->second.empty()) return 1;
    std::vector<long> sorted = it->second;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    return std::max(1L, sorted[sorted.size() / 2]);
  }

 private:
  static std::string key(int k, const std::string& order) {
    return stretches[k].from_line >= 2 ? std::to_string(k) + order : std::to_string(k);
  }
  std::map<std::string, std::vector<long>> seen_;
};

void restore(const staged_update& update) {
  delete_tree(update.install().folder());
  ASSERT_TRUE(write_tree(update.install().folder(), update.old_tree()));
  ASSERT_TRUE(tree_difference(update.old_tree(), update.current_tree()).empty());
}

// The standard update with more for the swap to do: a dozen more files replaced across app\ and
// drivers\, and several added in new nested folders, so a kill after PRONTO-PARA-TROCAR often
// falls between two moves.
update_plan kill_runs_plan() {
  update_plan plan = standard_plan();
  for (int k = 0; k < 12; ++k) {
    const std::string n = std::to_string(k);
    const std::string path = (k % 3 == 2 ? "drivers/extra-" : "app/lib/modulo-") + n + ".bin";
    plan.installed[path] = "antigo " + n;
    plan.staged[path] = "novo " + n + std::string(static_cast<std::size_t>(k) * 1000, 'x');
  }
  for (int k = 0; k < 6; ++k) {
    const std::string n = std::to_string(k);
    plan.staged["app/plugins/p" + std::to_string(k % 2) + "/dados/novo-" + n + ".txt"] = "adicionado " + n;
  }
  return plan;
}

TEST(ApplierKilledAtRandom, EveryRunEndsOldOrNewAndTheNextApplierGoesOn) {
  const std::uint64_t seed = seed_from_environment();
  const int runs = runs_from_environment();
  std::printf("kill-runs seed=%llu runs=%d (VORTALINE_KILL_SEED=%llu repeats this series)\n",
              static_cast<unsigned long long>(seed), runs, static_cast<unsigned long long>(seed));
  std::mt19937_64 random(seed);

  staged_update update(kill_runs_plan());
  ASSERT_TRUE(update.ready()) << update.error();
  const file_tree old_files = outside_work_folder(update.old_tree());
  const file_tree new_files = update.new_tree();

  // Uninterrupted runs, three for each order, give the first lengths of the stretches.
  stretch_lengths lengths;
  const struct {
    const char* order;
    const char* final_event;
    DWORD exit_code;
  } measured[] = {{"COMMIT", "CONCLUIDO", 0}, {"DESFAZER", "REVERTIDO", 214}, {"MANTER", "MANTIDO", 0}};
  for (int k = 0; k < 9; ++k) {
    const auto& m = measured[k % 3];
    restore(update);
    if (HasFatalFailure()) return;
    peer_outcome whole = run_applier_with_peer(update.exe(), update.intent(), {m.order});
    ASSERT_TRUE(whole.finished) << whole.peer_ending();
    ASSERT_EQ(whole.lines, std::string("PRONTO-PARA-TROCAR\nAPLICADO\n") + m.final_event + "\n");
    ASSERT_EQ(whole.exit_code, m.exit_code) << m.order;
    ASSERT_EQ(stretch_bounds(whole).size(), 6u) << m.order;
    lengths.add(whole, m.order);
    if (m.final_event == std::string("CONCLUIDO")) {
      ASSERT_TRUE(tree_difference(new_files, update.current_tree()).empty());
    }
  }

  const char* const orders[] = {"COMMIT", "COMMIT", "DESFAZER", "MANTER"};
  std::map<std::string, int> landed;   // where the kills fell
  std::map<std::string, int> journal;  // the journal state each kill left
  std::map<std::string, int> ends;     // old, new, new_kept (journal APLICADO left for the next applier)
  int off_aim = 0;                     // kills that fell outside the stretch they were aimed at
  int retried = 0;                     // runs tried again because they ended before the kill
  for (const stretch& s : stretches) landed[s.name] = 0;
  landed["ended_before_kill"] = 0;
  const auto started = std::chrono::steady_clock::now();
  for (int run = 0; run < runs; ++run) {
    // The seed fixes the stretch, where in it the kill falls (a fraction of its length) and the
    // order; the stretch's length in milliseconds is the machine's. Each run draws from its own
    // generator, so a retry (below) does not shift the draws of the runs after it.
    std::mt19937_64 draws(random());
    const int aim = std::uniform_int_distribution<int>(0, aimed_count - 1)(draws);
    const std::string order = orders[std::uniform_int_distribution<int>(0, 3)(draws)];
    // A run that ends before its kill (its stretch was shorter this time than the median) is
    // measured and tried again with a new moment, up to three times in all.
    long delay_ms = 0;
    peer_outcome killed;
    for (int attempt = 1;; ++attempt) {
      restore(update);
      if (HasFatalFailure()) return;
      const double fraction = std::uniform_real_distribution<double>(0.0, 1.0)(draws);
      delay_ms = static_cast<long>(fraction * lengths.median(aim, order));
      peer_script script{order, delay_ms};
      script.kill_after_line = stretches[aim].from_line;
      killed = run_applier_with_peer(update.exe(), update.intent(), script);
      ASSERT_TRUE(killed.finished) << "run " << run << ": " << killed.peer_ending();
      if (killed.lines_at_kill >= 0 || attempt == max_attempts) break;
      lengths.add(killed, order);  // it ran whole
      ++retried;
    }
    SCOPED_TRACE("run " + std::to_string(run) + ", seed " + std::to_string(seed) + ", kill " + std::to_string(delay_ms) +
                 " ms into " + stretches[aim].name + ", order " + order);
    const std::string where = landed_in(killed);
    ++landed[where];
    if (where != stretches[aim].name && (aim + 1 != aimed_count || where != stretches[aim + 1].name)) ++off_aim;
    const std::string state = journal_state(update);
    ++journal[state];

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
    const char* const ending = is_old ? "old" : kept ? "new_kept" : "new";
    ++ends[ending];
    // One line a run, for a series that needs looking into.
    std::printf("run %d: %s +%ld ms %s, killed at %ld ms in %s, journal %s, ended %s%s%s\n", run, stretches[aim].name,
                delay_ms, order.c_str(), killed.killed_at_ms, where.c_str(), state.c_str(), ending,
                killed.applier_start_errors.empty() ? "" : ", failed starts: ",
                killed.applier_start_errors.c_str());

    // The next applier accepts what was left: it installs the update over the old version, or
    // commits a kept one and refuses the same update again as not newer.
    peer_outcome next = run_applier_with_peer(update.exe(), update.intent());
    ASSERT_TRUE(next.finished) << next.peer_ending() << "; events:\n" << next.lines;
    if (is_old) {
      EXPECT_EQ(next.lines, "PRONTO-PARA-TROCAR\nAPLICADO\nCONCLUIDO\n");
      EXPECT_EQ(next.exit_code, 0u);
      lengths.add(next, "COMMIT");
    } else {
      EXPECT_EQ(next.lines, "FALHOU DOWNGRADE\n");
      EXPECT_EQ(next.exit_code, 212u);
    }
    const std::string difference = tree_difference(new_files, update.current_tree());
    ASSERT_TRUE(difference.empty()) << difference;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::string summary = "kill-runs seed=" + std::to_string(seed) + " runs=" + std::to_string(runs) + " median_ms";
  for (int k = 0; k < aimed_count; ++k) summary += (k ? "/" : "=") + std::to_string(lengths.median(k, "COMMIT"));
  for (const stretch& s : stretches) summary += std::string(" ") + s.name + "=" + std::to_string(landed[s.name]);
  summary += " ended_before_kill=" + std::to_string(landed["ended_before_kill"]) + " off_aim=" + std::to_string(off_aim) +
             " retried=" + std::to_string(retried);
  for (const auto& [state, count] : journal) summary += " journal_" + state + "=" + std::to_string(count);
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
