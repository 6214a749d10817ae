// bench_launcher.exe handoff <runs> | burst <launchers> <runs>
// The launcher's own cost under this system, each side in the same run, the sides taking turns;
// run under Wine by scripts/bench. Each figure is the median of the runs. Installations, the
// stand-in application and the per-run LOCALAPPDATA come from the Windows tests' support.
//
// handoff: a test installation whose application (the stand-in, kept running) has called back;
//   then, in turns, a second Vortaline.exe with one file, from its start to its exit, and
//   bench_handoff_floor.exe (the same system libraries and manifest, doing nothing). Prints
//     handoff case=warm_one_file ours_ms=<x> floor_ms=<y> delivered=<files>/<runs>
// burst: <launchers> launchers started at once with one to three files each, no application
//   running, from the first start until every launcher but the one that started the application
//   has ended and every file has arrived; then the application is stopped. Prints
//     burst case=<launchers> ours_s=<x> launchers=<n> delivered=<launchers whose files arrived,
//     in the worst run> files=<files a run> applications=<most applications in a run>
// Exits with 1 when a run went wrong (a launcher's error, a file lost or delivered twice, more than
// one application), after printing its line.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/command_line.h"
#include "common/handle_win.h"
#include "../fakes/process_start_win.h"
#include "fake_app_support_win.h"
#include "support_win.h"
#include "wall_clock_win.h"

namespace vortaline::testing {
namespace {

using bench::seconds_now;

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t half = values.size() / 2;
  return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// A started program, inheriting this process's environment (so the LOCALAPPDATA set here).
struct started {
  unique_handle process;
  bool ok() const { return process.valid(); }
};

started start(const std::wstring& exe, const std::vector<std::wstring>& args) {
  std::vector<char16_t> line(command_line_capacity);
  std::size_t length = 0;
  append_argument(line.data(), length, std::u16string_view(reinterpret_cast<const char16_t*>(exe.c_str()), exe.size()));
  for (const std::wstring& arg : args) {
    append_argument(line.data(), length, std::u16string_view(reinterpret_cast<const char16_t*>(arg.c_str()), arg.size()));
  }
  PROCESS_INFORMATION info{};
  if (!start_process_retrying(exe.c_str(), reinterpret_cast<wchar_t*>(line.data()), 0, nullptr, nullptr, info)) {
    return {};
  }
  CloseHandle(info.hThread);
  return {unique_handle(info.hProcess)};
}

// Runs a program to its end: the seconds from its start to its exit, and its exit code.
struct timed_run {
  double seconds = 0;
  DWORD exit_code = 0xFFFFFFFF;
};

timed_run run_timed(const std::wstring& exe, const std::vector<std::wstring>& args) {
  timed_run run;
  const double begin = seconds_now();
  started p = start(exe, args);
  if (!p.ok() || WaitForSingleObject(p.process.get(), 60000) != WAIT_OBJECT_0) return run;
  run.seconds = seconds_now() - begin;
  GetExitCodeProcess(p.process.get(), &run.exit_code);
  return run;
}

void use_user_data(const user_data& user) { SetEnvironmentVariableW(L"LOCALAPPDATA", user.path().c_str()); }

int handoff(int runs) {
  test_install install;
  fake_app app(install.folder());
  app.script("lifetime_ms -1\n");
  user_data user;
  use_user_data(user);
  started first = start(install.exe(), {});
  const DWORD pid = first.ok() ? app.wait_ready() : 0;
  if (pid == 0) {
    if (first.ok()) TerminateProcess(first.process.get(), 0xDEAD);
    std::fprintf(stderr, "bench_launcher: the application did not come up\n");
    return 1;
  }
  const std::wstring floor = bin_folder() + L"\\bench_handoff_floor.exe";
  std::vector<double> ours, floors;
  bool ok = true;
  for (int k = 0; k <= runs; ++k) {  // the first turn of each side warms it and is not counted
    timed_run own = run_timed(install.exe(), {L"C:\\entrega\\arquivo" + std::to_wstring(k) + L".txt"});
    timed_run bare = run_timed(floor, {});
    ok = ok && own.exit_code == 0 && bare.exit_code == 0;
    if (k == 0) continue;
    ours.push_back(own.seconds * 1000);
    floors.push_back(bare.seconds * 1000);
  }
  app.stop();
  ok = ok && WaitForSingleObject(first.process.get(), 30000) == WAIT_OBJECT_0;
  int delivered = 0;
  for (const fake_exchange& e : app.exchanges(pid)) {
    if (e.kind == "open" && e.paths().size() == 1 && e.sent == "ACEITO 1\n") ++delivered;
  }
  ok = ok && delivered == runs + 1;
  std::printf("handoff case=warm_one_file ours_ms=%.0f floor_ms=%.0f delivered=%d/%d\n", median(ours),
              median(floors), delivered, runs + 1);
  return ok ? 0 : 1;
}

struct burst_result {
  double seconds = 0;
  int delivered = 0;     // launchers whose every file arrived exactly once
  int files = 0;
  int applications = 0;
  bool ok = false;
};

burst_result burst_once(int count, int round) {
  burst_result result;
  test_install install;
  fake_app app(install.folder());
  app.script("lifetime_ms -1\n");
  user_data user;
  use_user_data(user);

  std::vector<std::vector<std::wstring>> files(count);
  for (int k = 0; k < count; ++k) {
    for (int j = 0; j <= k % 3; ++j) {
      files[k].push_back(L"C:\\rajada\\r" + std::to_wstring(round) + L"\\l" + std::to_wstring(k) + L"_" +
                         std::to_wstring(j) + L".txt");
    }
    result.files += static_cast<int>(files[k].size());
  }

  // Every launcher is started by a thread of its own, all released together.
  std::vector<started> launchers(count);
  unique_handle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::vector<std::thread> starters;
  for (int k = 0; k < count; ++k) {
    starters.emplace_back([&, k] {
      WaitForSingleObject(go.get(), INFINITE);
      launchers[k] = start(install.exe(), files[k]);
    });
  }
  const double begin = seconds_now();
  SetEvent(go.get());
  for (std::thread& t : starters) t.join();

  auto ended = [&] {
    int n = 0;
    for (const started& l : launchers) n += l.ok() && WaitForSingleObject(l.process.get(), 0) == WAIT_OBJECT_0;
    return n;
  };
  auto arrived = [&] { return static_cast<int>(app.all_received_paths().size()); };
  const bool settled = wait_until([&] { return ended() >= count - 1 && arrived() >= result.files; }, 180000);
  result.seconds = seconds_now() - begin;

  app.stop();
  bool clean = settled;
  for (const started& l : launchers) {
    DWORD code = 0xFFFFFFFF;
    if (!l.ok() || WaitForSingleObject(l.process.get(), 60000) != WAIT_OBJECT_0) {
      clean = false;
      if (l.ok()) TerminateProcess(l.process.get(), 0xDEAD);
      continue;
    }
    GetExitCodeProcess(l.process.get(), &code);
    clean = clean && code == 0;
  }

  std::vector<std::string> received = app.all_received_paths();
  std::map<std::string, int> times;
  for (const std::string& path : received) ++times[path];
  for (const std::vector<std::wstring>& own : files) {
    bool all = true;
    for (const std::wstring& file : own) all = all && times[narrow(file)] == 1;
    result.delivered += all;
  }
  result.applications = static_cast<int>(app.pids().size());
  result.ok = clean && result.delivered == count && result.applications == 1 &&
              static_cast<int>(received.size()) == result.files;
  return result;
}

int burst(int count, int runs) {
  std::vector<double> seconds;
  int delivered = count, applications = 0, files = 0;
  bool ok = true;
  for (int round = 0; round < runs; ++round) {
    burst_result r = burst_once(count, round);
    seconds.push_back(r.seconds);
    delivered = std::min(delivered, r.delivered);
    applications = std::max(applications, r.applications);
    files = r.files;
    ok = ok && r.ok;
  }
  std::printf("burst case=%d ours_s=%.1f launchers=%d delivered=%d files=%d applications=%d\n", count,
              median(seconds), count, delivered, files, applications);
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace vortaline::testing

int wmain(int argc, wchar_t** argv) {
  using namespace vortaline::testing;
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"handoff" && argc == 3) return handoff(std::max(3, _wtoi(argv[2])));
  if (mode == L"burst" && argc == 4) return burst(std::max(1, _wtoi(argv[2])), std::max(1, _wtoi(argv[3])));
  std::fprintf(stderr, "usage: bench_launcher handoff <runs> | burst <launchers> <runs>\n");
  return 2;
}
