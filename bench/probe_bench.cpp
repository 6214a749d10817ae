// "--sondar" as the desktop application runs it: the whole process, its three test encodes in
// the temporary folder included, median of several runs. The probe has no counterpart elsewhere,
// so the line has our figure only.
// Prints: probe case=sondar ours_s=<x>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

extern char** environ;

namespace {

// One run with its output thrown away; the wall time in seconds, or -1 when it failed.
double run_probe_s() {
  char program[] = VORTALINE_MIDIA;
  char command[] = "--sondar";
  char* argv[] = {program, command, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  int e = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (e != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  constexpr int runs = 9;
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    double s = run_probe_s();
    if (s < 0) {
      std::fprintf(stderr, "bench_probe: --sondar failed\n");
      return 1;
    }
    times.push_back(s);
  }
  std::sort(times.begin(), times.end());
  std::printf("probe case=sondar ours_s=%.3f\n", times[runs / 2]);
  return 0;
}
