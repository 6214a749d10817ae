#pragma once
// What every benchmark prints besides its figures: the conditions of the run on a line of its own,
//   machine cores=<processors this process may use> online=<processors> load1=<x> load5=<y> flags=<f,...>
// (the load averages when the benchmark started, the processor features the paths depend on),
// and the median of a side's runs. The sides run alternately, at least three times each, so that
// a change in the machine's load reaches both.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vortaline::bench {

// Runs per side: at least three.
constexpr int least_runs = 3;

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline long median(std::vector<long> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The features of /proc/cpuinfo that decide which code paths run, in this order, comma-separated.
inline std::string processor_flags() {
  static const char* const wanted[] = {"sse4_1", "avx2", "avx512f", "avx512bw", "sha_ni"};
  std::string found;
  FILE* f = std::fopen("/proc/cpuinfo", "r");
  if (f == nullptr) return "unknown";
  std::string line(1 << 16, '\0');
  while (std::fgets(line.data(), static_cast<int>(line.size()), f)) {
    if (std::strncmp(line.data(), "flags", 5) != 0) continue;
    std::string flags = " " + std::string(line.c_str());
    for (char& c : flags)
      if (c == '\t' || c == '\n' || c == ':') c = ' ';
    flags += " ";
    for (const char* w : wanted) {
      if (flags.find(" " + std::string(w) + " ") == std::string::npos) continue;
      if (!found.empty()) found += ",";
      found += w;
    }
    break;
  }
  std::fclose(f);
  return found.empty() ? "none" : found;
}

// Prints the machine line.
inline void print_machine() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
  double load[3] = {-1, -1, -1};
  getloadavg(load, 3);
  std::printf("machine cores=%d online=%ld load1=%.2f load5=%.2f flags=%s\n", cores, sysconf(_SC_NPROCESSORS_ONLN),
              load[0], load[1], processor_flags().c_str());
  std::fflush(stdout);
}

}  // namespace vortaline::bench
