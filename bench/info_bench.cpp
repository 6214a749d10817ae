// "--info" of the converter against ffprobe showing the container and its streams: the wall time
// of the whole process, each run alternately on the same file, median of several runs. The file
// is made here with ffmpeg's synthetic sources and removed afterwards.
// Prints: info case=mp4_60s_1080p ours_ms=<x> ffprobe_ms=<y>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_machine_linux.h"
#include "bench_process_linux.h"

namespace {

using vortaline::bench::median;

namespace fs = std::filesystem;

// Runs a program with its output thrown away; the wall time in milliseconds, or -1 on failure.
double run_ms(const std::vector<std::string>& args) {
  vortaline::bench::run_figures f = vortaline::bench::run(args, {.quiet_stderr = true});
  return f.status == 0 ? f.seconds * 1000 : -1;
}

}  // namespace

int main() {
  vortaline::bench::print_machine();
  std::string pattern = (fs::temp_directory_path() / "bench-info-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path folder = pattern;
  const std::string file = (folder / "video.mp4").string();
  // 60 s of 1080p H.264 at 30 fps with AAC sound, in the layout a camera writes (index at the end).
  std::string make = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=60 "
                     "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=60 -c:v libx264 -preset ultrafast "
                     "-pix_fmt yuv420p -g 60 -c:a aac -b:a 128k -ac 2 " + file;
  int result = 1;
  if (std::system(make.c_str()) == 0) {
    const std::vector<std::string> ours = {VORTALINE_MIDIA, "--info", file};
    const std::vector<std::string> theirs = {"ffprobe", "-v", "error", "-show_format", "-show_streams", file};
    run_ms(ours);  // both once to warm the file cache and the libraries
    run_ms(theirs);
    std::vector<double> ours_ms, theirs_ms;
    for (int i = 0; i < 11; ++i) {
      ours_ms.push_back(run_ms(ours));
      theirs_ms.push_back(run_ms(theirs));
    }
    if (*std::min_element(ours_ms.begin(), ours_ms.end()) >= 0 &&
        *std::min_element(theirs_ms.begin(), theirs_ms.end()) >= 0) {
      std::printf("info case=mp4_60s_1080p ours_ms=%.1f ffprobe_ms=%.1f\n", median(ours_ms), median(theirs_ms));
      result = 0;
    } else {
      std::fprintf(stderr, "info case=mp4_60s_1080p: a run failed\n");
    }
  } else {
    std::fprintf(stderr, "info case=mp4_60s_1080p: ffmpeg could not make the file\n");
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  return result;
}
