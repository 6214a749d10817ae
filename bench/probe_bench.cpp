// "--sondar" as the desktop application runs it: the whole process, its three test encodes in
// the temporary folder included, median of several runs. The probe has no counterpart elsewhere,
// so the line has our figure only.
// Prints: probe case=sondar ours_s=<x>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench_machine_linux.h"
#include "bench_process_linux.h"

namespace {

// One run with its standard output thrown away; the wall time in seconds, or -1 when it failed.
double run_probe_s() {
  vortaline::bench::run_figures f = vortaline::bench::run({VORTALINE_MIDIA, "--sondar"});
  return f.status == 0 ? f.seconds : -1;
}

}  // namespace

int main() {
  vortaline::bench::print_machine();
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
  std::printf("probe case=sondar ours_s=%.3f\n", vortaline::bench::median(times));
  return 0;
}
