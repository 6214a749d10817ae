// Video compression as whole processes: vortaline-midia --video --lado 720 --kbps-video 1500
// against `ffmpeg -i IN -vf scale=-2:720 -c:v libx264 -preset P -b:v 1500k -maxrate 1500k
// -bufsize 1500k -x264-params nal-hrd=cbr -c:a aac -b:a 128k OUT.mp4`, where P is the preset the
// converter's writer gives x264 (veryfast) and the one-second buffer is the writer's too, on a
// 60 s 1080p30 clip with moving noise and AAC sound made here with ffmpeg's generators. Each side
// runs three times, alternating; the median wall time and the largest peak resident size of the
// whole process (wait4's rusage) are printed:
//   video case=<name> ours_s=<x> ffmpeg_s=<y> ours_rss_kb=<a> ffmpeg_rss_kb=<b>
#include "bench_machine_linux.h"
#include "bench_process_linux.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>


namespace {

namespace fs = std::filesystem;

using vortaline::bench::run;
using vortaline::bench::run_figures;
using vortaline::bench::make;

}  // namespace

int main() {
  vortaline::bench::print_machine();
  std::string pattern = (fs::temp_directory_path() / "bench-video-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const std::string dir = pattern;
  const std::string input = dir + "/ruido1080.mp4";
  const std::string ff = "ffmpeg -nostdin -hide_banner -loglevel error -y ";
  if (!make(ff + "-f lavfi -i testsrc2=size=1920x1080:rate=30:duration=60 -f lavfi "
                 "-i sine=frequency=300:sample_rate=48000:duration=60 -vf noise=alls=12:allf=t "
                 "-c:v libx264 -preset ultrafast -b:v 10M -g 60 -c:a aac -b:a 192k -ac 2 " + input)) {
    std::fprintf(stderr, "video: could not make the media\n");
    fs::remove_all(dir);
    return 1;
  }
  const char* name = "1080p_to_720p_1500k";
  std::vector<double> ours, theirs;
  long ours_kb = 0, theirs_kb = 0;
  for (int i = 0; i < 3; ++i) {
    run_figures a = run({VORTALINE_MIDIA, "--video", input, dir + "/nosso.mp4", "--lado", "720", "--kbps-video", "1500",
                         "--kbps-audio", "128"});
    run_figures b = run({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", input, "-vf",
                         "scale=-2:720", "-c:v", "libx264", "-preset", "veryfast", "-b:v", "1500k", "-maxrate", "1500k",
                         "-bufsize", "1500k", "-x264-params", "nal-hrd=cbr", "-c:a", "aac", "-b:a", "128k",
                         dir + "/ffmpeg.mp4"});
    if (a.status != 0 || b.status != 0) {
      std::fprintf(stderr, "video case=%s: a run failed (%d, %d)\n", name, a.status, b.status);
      break;
    }
    ours.push_back(a.seconds);
    theirs.push_back(b.seconds);
    ours_kb = std::max(ours_kb, a.peak_kb);
    theirs_kb = std::max(theirs_kb, b.peak_kb);
  }
  if (ours.size() == 3) {
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    std::printf("video case=%s ours_s=%.3f ffmpeg_s=%.3f ours_rss_kb=%ld ffmpeg_rss_kb=%ld\n", name, ours[1], theirs[1],
                ours_kb, theirs_kb);
    std::fflush(stdout);
  }
  fs::remove_all(dir);
  return ours.size() == 3 ? 0 : 1;
}
