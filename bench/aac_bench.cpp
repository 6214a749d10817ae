// AAC encoding as whole processes: vortaline-midia --aac against
// `ffmpeg -i IN -c:a aac -b:a 128k OUT.m4a` (the same encoder with its default coder), on a
// 10-minute 48 kHz stereo WAV made here with ffmpeg's generators. Each side runs five times,
// alternating; the median wall time, the largest peak resident size and the largest private
// (anonymous, not file-backed) resident size seen while it ran are printed:
//   aac case=<name> ours_s=<x> ffmpeg_s=<y> ours_rss_kb=<a> ffmpeg_rss_kb=<b> ours_anon_kb=<c> ffmpeg_anon_kb=<d>
// The converter maps its input, so its resident size counts the WAV's pages while it reads
// them; the private size is what the run costs beyond the file's cache.
#include "bench_machine_linux.h"
#include "bench_process_linux.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>


namespace {

namespace fs = std::filesystem;

using vortaline::bench::run;
using vortaline::bench::run_figures;

}  // namespace

int main() {
  vortaline::bench::print_machine();
  std::string pattern = (fs::temp_directory_path() / "bench-aac-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const std::string dir = pattern;
  const std::string make = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi "
                           "-i sine=frequency=440:sample_rate=48000:duration=600 -f lavfi "
                           "-i anoisesrc=color=pink:sample_rate=48000:amplitude=0.1:duration=600 "
                           "-filter_complex amerge=inputs=2 -c:a pcm_s16le " + dir + "/dez.wav";
  if (std::system(make.c_str()) != 0) {
    std::fprintf(stderr, "aac: could not make the WAV\n");
    fs::remove_all(dir);
    return 1;
  }
  const std::string input = dir + "/dez.wav";
  std::vector<double> ours, theirs;
  long ours_kb = 0, theirs_kb = 0, ours_anon = 0, theirs_anon = 0;
  for (int i = 0; i < 5; ++i) {
    run_figures a = run({VORTALINE_MIDIA, "--aac", input, dir + "/nosso.m4a", "--kbps", "128"}, true);
    run_figures b = run({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", input, "-c:a", "aac",
                         "-b:a", "128k", dir + "/ffmpeg.m4a"}, true);
    if (a.status != 0 || b.status != 0) {
      std::fprintf(stderr, "aac case=wav_10min_128k: a run failed (%d, %d)\n", a.status, b.status);
      fs::remove_all(dir);
      return 1;
    }
    ours.push_back(a.seconds);
    theirs.push_back(b.seconds);
    ours_kb = std::max(ours_kb, a.peak_kb);
    theirs_kb = std::max(theirs_kb, b.peak_kb);
    ours_anon = std::max(ours_anon, a.anon_kb);
    theirs_anon = std::max(theirs_anon, b.anon_kb);
  }
  std::sort(ours.begin(), ours.end());
  std::sort(theirs.begin(), theirs.end());
  std::printf("aac case=wav_10min_128k ours_s=%.3f ffmpeg_s=%.3f ours_rss_kb=%ld ffmpeg_rss_kb=%ld ours_anon_kb=%ld "
              "ffmpeg_anon_kb=%ld\n",
              ours[2], theirs[2], ours_kb, theirs_kb, ours_anon, theirs_anon);
  std::fflush(stdout);
  fs::remove_all(dir);
  return 0;
}
