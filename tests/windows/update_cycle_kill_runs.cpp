// Whole update cycles with the orchestrator or the applier (drawn at random) killed at a random
// moment of its life, as a power cut or the task manager would stop it; then the user starts the
// program, answering Yes where the gate offers to complete the update. Every run must end with
// exactly the old or exactly the new installation, the application started, and no start refused
// for good.
//
// The moments are drawn uniformly over the victim's life in an uninterrupted cycle, measured
// first. Seeded: each shard prints its seed, VORTALINE_CYCLE_KILL_SEED repeats a series and
// VORTALINE_CYCLE_KILL_RUNS sets the runs per shard (25; eight shards). A summary line per shard
// tells where the kills fell and how the runs ended.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "common/handle_win.h"
#include "update_cycle_support_win.h"

namespace vortaline::testing {
namespace {

constexpr int default_runs_per_shard = 25;
constexpr DWORD killed_exit = 99;

std::uint64_t base_seed() {
  if (const char* text = std::getenv("VORTALINE_CYCLE_KILL_SEED"); text && *text) return std::strtoull(text, nullptr, 10);
  return static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
}

int runs_per_shard() {
  if (const char* text = std::getenv("VORTALINE_CYCLE_KILL_RUNS"); text && *text) return std::atoi(text);
  return default_runs_per_shard;
}

// The first Vortaline.exe started by process `parent` (the orchestrator's applier); 0 when none runs.
DWORD child_of(DWORD parent) {
  unique_handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ParentProcessID == parent && _wcsicmp(entry.szExeFile, L"Vortaline.exe") == 0) {
      return entry.th32ProcessID;
    }
  }
  return 0;
}

// The cycle's processes as the test sees them: the orchestrator from the pid the application
// wrote, the applier as the orchestrator's child.
struct victims {
  unique_handle orchestrator, applier;
  ULONGLONG orchestrator_seen = 0, applier_seen = 0;
};

// The process with id `pid` if it runs a program of the installation. The id comes from a file or
// a snapshot and may already belong to another process (Wine reuses ids at once): a process of
// another test must never be waited for or killed as this cycle's.
unique_handle open_process(DWORD pid, const std::wstring& install_folder) {
  unique_handle process(
      pid ? OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid) : nullptr);
  if (process && !runs_program_in(process.get(), install_folder)) process.reset();
  return process;
}

// Follows a started cycle until `victim` (0 orchestrator, 1 applier) appears, or the orchestrator
// ends without it.
bool find_victim(const update_cycle& cycle, int victim, victims& v) {
  const ULONGLONG deadline = GetTickCount64() + 60000;
  while (GetTickCount64() < deadline) {
    if (!v.orchestrator) {
      if (DWORD pid = cycle.orchestrator_pid()) {
        v.orchestrator = open_process(pid, cycle.install().folder());
        if (!v.orchestrator) return false;  // it ended before it was seen
        v.orchestrator_seen = GetTickCount64();
      }
    }
    if (v.orchestrator && victim == 0) return true;
    if (v.orchestrator && !v.applier) {
      if (DWORD pid = child_of(GetProcessId(v.orchestrator.get()))) {
        v.applier = open_process(pid, cycle.install().folder());
        if (v.applier) {
          v.applier_seen = GetTickCount64();
          return true;
        }
      }
      if (WaitForSingleObject(v.orchestrator.get(), 0) == WAIT_OBJECT_0) return false;
    }
    Sleep(5);
  }
  return false;
}

DWORD lifetime_ms(HANDLE process, ULONGLONG seen) {
  WaitForSingleObject(process, 120000);
  return static_cast<DWORD>(GetTickCount64() - seen);
}

class cycle_bench {
 public:
  cycle_bench() : cycle_({"lifetime_ms 300\n", "confirm yes\nlifetime_ms 300\n"}) {}
  update_cycle& cycle() { return cycle_; }

  // Back to the old installation, a fresh user folder and no update started yet.
  void reset() {
    settle();
    delete_tree(cycle_.install().folder());
    ASSERT_TRUE(write_tree(cycle_.install().folder(), cycle_.update().old_tree()));
    cycle_.app().script(script_);
    delete_tree(cycle_.user().path() + L"\\Vortaline");
  }

  // Waits until no program of the installation runs any more; ends stragglers after a minute.
  void settle() {
    if (!cycle_.settle(60000)) ++stragglers_;
  }

  void keep_script() { script_ = read_file(cycle_.install() / L"runtime\\bin\\fake-app.txt"); }
  int stragglers() const { return stragglers_; }

 private:
  update_cycle cycle_;
  std::string script_;
  int stragglers_ = 0;
};

class CycleKilledAtRandom : public ::testing::TestWithParam<int> {};

TEST_P(CycleKilledAtRandom, EveryRunEndsOldOrNewAndTheApplicationStarts) {
  quiet_crash_handler();
  const int shard = GetParam();
  const std::uint64_t seed = base_seed() + static_cast<std::uint64_t>(shard);
  const int runs = runs_per_shard();
  std::printf("cycle kill-runs shard=%d seed=%llu runs=%d (VORTALINE_CYCLE_KILL_SEED=%llu repeats it)\n", shard,
              static_cast<unsigned long long>(seed), runs, static_cast<unsigned long long>(seed - shard));
  std::mt19937_64 random(seed);

  cycle_bench bench;
  update_cycle& cycle = bench.cycle();
  ASSERT_TRUE(cycle.ready()) << cycle.error();
  bench.keep_script();

  // An uninterrupted cycle gives each victim's life.
  bench.reset();
  const ULONGLONG whole_started = GetTickCount64();
  background_run whole(cycle.update().exe(), {}, cycle.user().options(120000));
  victims v;
  ASSERT_TRUE(find_victim(cycle, 1, v));
  const DWORD applier_life = lifetime_ms(v.applier.get(), v.applier_seen) + 1;
  const DWORD orchestrator_life = lifetime_ms(v.orchestrator.get(), v.orchestrator_seen) + 1;
  const DWORD cycle_ms = static_cast<DWORD>(GetTickCount64() - whole_started);
  whole.wait();
  ASSERT_EQ(cycle.record_field("desfecho"), "atualizado") << cycle.record();
  ASSERT_TRUE(cycle.holds_new_version());
  std::printf("cycle kill-runs uninterrupted: cycle %lu ms, orchestrator %lu ms, applier %lu ms\n",
              static_cast<unsigned long>(cycle_ms), static_cast<unsigned long>(orchestrator_life),
              static_cast<unsigned long>(applier_life));

  std::map<std::string, int> counts;
  const auto started = std::chrono::steady_clock::now();
  for (int run = 0; run < runs; ++run) {
    bench.reset();
    if (HasFatalFailure()) return;
    const int victim = std::uniform_int_distribution<int>(0, 1)(random);
    const DWORD delay = std::uniform_int_distribution<DWORD>(0, victim == 0 ? orchestrator_life : applier_life)(random);
    SCOPED_TRACE("shard " + std::to_string(shard) + " run " + std::to_string(run) + ", seed " + std::to_string(seed) +
                 ", kill the " + (victim == 0 ? "orchestrator" : "applier") + " after " + std::to_string(delay) + " ms");

    background_run first(cycle.update().exe(), {}, cycle.user().options(180000));
    victims found;
    bool killed = false;
    if (find_victim(cycle, victim, found)) {
      HANDLE target = victim == 0 ? found.orchestrator.get() : found.applier.get();
      const ULONGLONG seen = victim == 0 ? found.orchestrator_seen : found.applier_seen;
      const ULONGLONG now = GetTickCount64();
      if (WaitForSingleObject(target, static_cast<DWORD>(seen + delay > now ? seen + delay - now : 0)) == WAIT_TIMEOUT) {
        killed = TerminateProcess(target, killed_exit) != 0;
      }
    }
    ++counts[std::string(victim == 0 ? "orchestrator" : "applier") + (killed ? "_killed" : "_ended_first")];
    first.wait();
    bench.settle();

    // The user starts the program; a start refused while an update still runs may be retried,
    // but the program must open.
    const std::size_t boxes_before = cycle.boxes().size();
    run_options as_user = cycle.user().options(180000);
    as_user.answer = IDYES;
    run_result next;
    int starts = 0;
    do {
      if (starts > 0) Sleep(2000);
      next = run_program(cycle.update().exe(), {}, as_user);
      ++starts;
    } while (next.exit_code == 208 && starts < 3);
    EXPECT_EQ(next.exit_code, 0u) << "the program did not open after " << starts << " starts";
    if (starts > 1) ++counts["start_retried"];
    const std::vector<seen_box> boxes = cycle.boxes();
    for (std::size_t k = boxes_before; k < boxes.size(); ++k) {
      if (narrow(boxes[k].text).find("Concluir a atualização agora?") != std::string::npos) ++counts["gate_recovered"];
    }
    bench.settle();

    const bool is_old = cycle.holds_old_version(), is_new = cycle.holds_new_version();
    ASSERT_TRUE(is_old || is_new) << "neither version:\n"
                                  << tree_difference(cycle.new_program_files(), cycle.program_files());
    ++counts[is_old ? "ended_old" : "ended_new"];
    std::printf("cycle kill-runs shard=%d run=%d victim=%s delay_ms=%lu killed=%d record=%s starts=%d ended=%s\n", shard,
                run, victim == 0 ? "orchestrator" : "applier", static_cast<unsigned long>(delay), killed ? 1 : 0,
                cycle.record_field("desfecho").c_str(), starts, is_old ? "old" : "new");
    std::fflush(stdout);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::string summary = "cycle kill-runs shard=" + std::to_string(shard) + " seed=" + std::to_string(seed) +
                        " runs=" + std::to_string(runs);
  for (const auto& [what, count] : counts) summary += " " + what + "=" + std::to_string(count);
  std::printf("%s stragglers=%d seconds=%.0f\n", summary.c_str(), bench.stragglers(), seconds);
}

INSTANTIATE_TEST_SUITE_P(Shards, CycleKilledAtRandom, ::testing::Range(0, 8));

}  // namespace
}  // namespace vortaline::testing
