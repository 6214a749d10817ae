#pragma once
// Whole-process runs for the converter's benchmarks: the program started with standard input and
// output on /dev/null (standard error too on request), its wall time, peak resident size (wait4's
// rusage) and exit status, and on request the largest private (anonymous, not file-backed)
// resident size seen while it ran.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vortaline::bench {

struct run_figures {
  double seconds = 0;
  long peak_kb = 0;
  long anon_kb = 0;  // only when sampled
  int status = -1;   // -1 when it did not start or did not exit
};

// RssAnon of a running process in kB, 0 when it cannot be read.
inline long anon_kb_of(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
  FILE* f = std::fopen(path, "r");
  if (!f) return 0;
  char line[256];
  long kb = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "RssAnon:", 8) == 0) kb = std::atol(line + 8);
  std::fclose(f);
  return kb;
}

struct run_options {
  bool sample_private = false;  // sample the private memory every 10 ms while the program runs
  bool quiet_stderr = false;    // standard error to /dev/null as well
};

inline run_figures run(const std::vector<std::string>& args, run_options options) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (options.quiet_stderr) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  run_figures f;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return f;
  int status = 0;
  struct rusage usage {};
  pid_t done = 0;
  if (options.sample_private) {
    for (;;) {
      f.anon_kb = std::max(f.anon_kb, anon_kb_of(pid));
      done = wait4(pid, &status, WNOHANG, &usage);
      if (done == pid || done < 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  } else {
    done = wait4(pid, &status, 0, &usage);
  }
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.peak_kb = usage.ru_maxrss;
  // A program that could not be waited for has no exit status, so it never passes for a success.
  f.status = done == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return f;
}

inline run_figures run(const std::vector<std::string>& args, bool sample_private = false) {
  return run(args, run_options{.sample_private = sample_private});
}

// Runs a shell command (media made with ffmpeg's generators); true when it succeeded.
inline bool make(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace vortaline::bench
