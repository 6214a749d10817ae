// bench_apply.exe <list> <staging folder> <copy folder> <rounds>
// The applier's copy-and-hash pass over staged files, as the applier runs it: each file of the
// list ("<sha256> <size> <relative path>" a line, as a manifest lists them) is copied from the
// staging folder into the copy folder by copy_staged_files, which reads each once in 65,536-byte
// pieces, hashes and writes each piece from the same buffer and flushes every copy. Prints
// "ours_mbps=<x>": the staged bytes over the wall time of the best round (10^6 bytes a second). Each round copies into
// a new folder "<copy folder>\<round>", which the caller removes. bench/apply_bench.sh runs it
// beside bench_apply_floor.exe (the same work in the simplest loop) and sha256sum over the same files.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/handle_win.h"
#include "common/text.h"
#include "staged_list_win.h"
#include "updater/apply_copy_win.h"
#include "updater/install_location_win.h"

using namespace vortaline;
using namespace vortaline::bench;
using namespace vortaline::updater;

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) return 2;
  const std::vector<staged_entry> entries = read_staged_list(argv[1]);
  const std::u16string staging = final_path(std::u16string(as_u16(argv[2])));
  const std::u16string copies = as_u16(argv[3]);
  const int rounds = std::max(1, _wtoi(argv[4]));
  if (entries.empty() || staging.empty()) return 3;
  const std::uint64_t total = total_size(entries);

  double best = 0;
  for (int round = 0; round < rounds; ++round) {
    const std::u16string target = copies + u"\\" + ascii_to_utf16(std::to_string(round));
    CreateDirectoryW(reinterpret_cast<const wchar_t*>(target.c_str()), nullptr);
    const double start = seconds_now();
    std::vector<staged_copy> files;
    files.reserve(entries.size());
    for (const staged_entry& e : entries) {
      files.push_back({staging + u"\\" + e.path, target + u"\\" + e.path, e.size, e.hash});
    }
    const copy_result r = copy_staged_files(files, staging, target.size() + 1);
    const double seconds = seconds_now() - start;
    if (r != copy_result::copied) {
      std::fprintf(stderr, "bench_apply: copy failed (%d)\n", static_cast<int>(r));
      return 4;
    }
    best = std::max(best, static_cast<double>(total) / seconds / 1e6);
  }
  std::printf("ours_mbps=%.1f\n", best);
  return 0;
}
