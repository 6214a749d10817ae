// Audio decoding to WAV as whole processes: vortaline-midia --decodificar-audio against
// `ffmpeg -i IN -ac N -ar R OUT.wav`, on media made here with ffmpeg's generators. Each side runs
// three times, alternating; the median wall time and the largest peak resident size are printed:
//   decode case=<name> ours_s=<x> ffmpeg_s=<y> ours_rss_kb=<a> ffmpeg_rss_kb=<b>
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

// One conversion to time. The channel count and rate go as text to both programs, so each is asked
// for the same output format.
struct bench_case {
  const char* name;
  std::string input;
  int channels, rate;
};

}  // namespace

int main() {
  vortaline::bench::print_machine();
  std::string pattern = (fs::temp_directory_path() / "bench-decode-XXXXXX").string();
  // mkdtemp writes the generated name over the six X's in place, so the path is copied into dir
  // only after it succeeds.
  if (!mkdtemp(pattern.data())) return 1;
  const std::string dir = pattern;
  const std::string ff = "ffmpeg -nostdin -hide_banner -loglevel error -y ";
  // The && stops at the first command that fails. amerge joins the two mono sources into one
  // stereo track, so the mono case has to mix channels as well as resample from 44100 to 22050.
  bool made =
      make(ff + "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=600 -f lavfi "
                "-i anoisesrc=color=pink:sample_rate=44100:amplitude=0.1:duration=600 "
                "-filter_complex amerge=inputs=2 -c:a aac -b:a 128k " + dir + "/dez.m4a") &&
      make(ff + "-f lavfi -i testsrc2=size=1920x1080:rate=30:duration=60 -f lavfi "
                "-i sine=frequency=300:sample_rate=48000:duration=60 -c:v libx264 -preset ultrafast -b:v 10M -g 60 "
                "-c:a aac -b:a 192k -ac 2 " + dir + "/video1080.mp4");
  if (!made) {
    std::fprintf(stderr, "decode: could not make the media\n");
    fs::remove_all(dir);
    return 1;
  }
  const bench_case cases[] = {
      {"m4a_10min_to_22050_mono", dir + "/dez.m4a", 1, 22050},
      {"mp4_60s_1080p_audio_to_48000_stereo", dir + "/video1080.mp4", 2, 48000},
  };
  for (const auto& c : cases) {
    std::string n = std::to_string(c.channels), r = std::to_string(c.rate);
    std::vector<double> ours, theirs;
    long ours_kb = 0, theirs_kb = 0;
    for (int i = 0; i < 3; ++i) {
      // Private memory is not sampled here, so run blocks in wait4 and the times carry no 10 ms
      // polling step.
      run_figures a = run({VORTALINE_MIDIA, "--decodificar-audio", c.input, dir + "/nosso.wav", "--canais", n, "--taxa", r});
      // From the second round on the output already exists; -y makes ffmpeg replace it instead of
      // failing.
      run_figures b = run({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", c.input, "-ac", n,
                           "-ar", r, dir + "/ffmpeg.wav"});
      // A status of -1 (not started, or ended by a signal) counts as a failure too.
      if (a.status != 0 || b.status != 0) {
        std::fprintf(stderr, "decode case=%s: a run failed (%d, %d)\n", c.name, a.status, b.status);
        break;
      }
      ours.push_back(a.seconds);
      theirs.push_back(b.seconds);
      ours_kb = std::max(ours_kb, a.peak_kb);
      theirs_kb = std::max(theirs_kb, b.peak_kb);
    }
    // Both sides are pushed together, so one size covers both. A case cut short prints no result
    // line and the next one still runs.
    if (ours.size() != 3) continue;
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    // Index 1 is the median only for three runs: 2.1, 1.9, 2.6 sorts to 1.9, 2.1, 2.6 and gives
    // 2.1.
    std::printf("decode case=%s ours_s=%.3f ffmpeg_s=%.3f ours_rss_kb=%ld ffmpeg_rss_kb=%ld\n", c.name, ours[1],
                theirs[1], ours_kb, theirs_kb);
    std::fflush(stdout);
  }
  fs::remove_all(dir);
  return 0;
}
