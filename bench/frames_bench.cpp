// Thumbnails and frames of a 60 s 1080p video as whole processes, on media made here with
// ffmpeg's generators, standard output to /dev/null:
//   thumbs: vortaline-midia --miniaturas IN --quantas 10 --altura 120 (one process) against ten
//     `ffmpeg -ss T -i IN -frames:v 1 -vf scale=-2:120` processes at the same ten times;
//   frames: vortaline-midia --quadros IN --inicio-ms 5000 --largura 640 against
//     `ffmpeg -ss 5 -i IN -vf scale=640:-2 -f rawvideo -pix_fmt bgra -`.
// Each side runs three times, alternating; the median wall time is printed:
//   thumbs case=<name> ours_s=<x> ffmpeg_s=<y>
//   frames case=<name> ours_s=<x> ffmpeg_s=<y>
#include "bench_process_linux.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>


namespace {

namespace fs = std::filesystem;

// The exit status of a whole run, -1 when it did not start or did not exit.
int run(const std::vector<std::string>& args) { return vortaline::bench::run(args).status; }

// Wall time of `side`, or a negative value when a run failed.
double timed(const std::function<bool()>& side) {
  auto start = std::chrono::steady_clock::now();
  bool ok = side();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ok ? seconds : -1;
}

void compare(const char* name, const char* bench_case, const std::function<bool()>& ours,
             const std::function<bool()>& theirs) {
  std::vector<double> a, b;
  for (int i = 0; i < 3; ++i) {
    double x = timed(ours), y = timed(theirs);
    if (x < 0 || y < 0) {
      std::fprintf(stderr, "%s case=%s: a run failed\n", name, bench_case);
      return;
    }
    a.push_back(x);
    b.push_back(y);
  }
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  std::printf("%s case=%s ours_s=%.3f ffmpeg_s=%.3f\n", name, bench_case, a[1], b[1]);
  std::fflush(stdout);
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "bench-frames-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const std::string dir = pattern;
  const std::string video = dir + "/video1080.mp4";
  const std::string make = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi "
                           "-i testsrc2=size=1920x1080:rate=30:duration=60 -c:v libx264 -preset ultrafast -b:v 10M "
                           "-g 60 " + video;
  if (std::system(make.c_str()) != 0) {
    std::fprintf(stderr, "frames: could not make the media\n");
    fs::remove_all(dir);
    return 1;
  }
  const std::string ff[] = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error"};
  auto ffmpeg = [&](std::vector<std::string> rest) {
    std::vector<std::string> args(std::begin(ff), std::end(ff));
    args.insert(args.end(), rest.begin(), rest.end());
    return run(args) == 0;
  };

  compare(
      "thumbs", "60s_1080p_10x120",
      [&] { return run({VORTALINE_MIDIA, "--miniaturas", video, "--quantas", "10", "--altura", "120"}) == 0; },
      [&] {
        // The ten slice middles the converter takes: 3, 9, … 57 s.
        for (int i = 0; i < 10; ++i) {
          if (!ffmpeg({"-ss", std::to_string(3 + 6 * i), "-i", video, "-frames:v", "1", "-vf", "scale=-2:120", "-f",
                       "rawvideo", "-pix_fmt", "bgra", "-"}))
            return false;
        }
        return true;
      });
  compare(
      "frames", "60s_1080p_from5s_640",
      [&] { return run({VORTALINE_MIDIA, "--quadros", video, "--inicio-ms", "5000", "--largura", "640"}) == 0; },
      [&] {
        return ffmpeg({"-ss", "5", "-i", video, "-vf", "scale=640:-2", "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
      });
  fs::remove_all(dir);
  return 0;
}
