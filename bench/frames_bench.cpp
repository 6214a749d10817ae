// Thumbnails and frames of a 60 s 1080p video as whole processes, on media made here with
// ffmpeg's generators, standard output to /dev/null:
//   thumbs: vortaline-midia --miniaturas IN --quantas 10 --altura 120 (one process) against ten
//     `ffmpeg -ss T -i IN -frames:v 1 -vf scale=-2:120` processes at the same ten times;
//   frames: vortaline-midia --quadros IN --inicio-ms 5000 --largura 640 against
//     `ffmpeg -ss 5 -i IN -vf scale=640:-2 -f rawvideo -pix_fmt bgra -`, and beside them the
//     decoder's own speed on the same frames: this program reading them through the converter's
//     source reader in the type --quadros asks for (decode_only), against `ffmpeg -f null`.
// Each side runs three times, alternating; the median wall time and peak resident size are printed
// after the machine line:
//   thumbs case=<name> ours_s=<x> ffmpeg_s=<y>
//   frames case=<name> ours_s=<x> ffmpeg_s=<y> ours_decode_only_s=<x> ffmpeg_decode_only_s=<y>
//     ours_rss_kb=<x> ffmpeg_rss_kb=<y>
// Run under `taskset -c A,B` for the figures on two processors.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_machine_linux.h"
#include "bench_process_linux.h"
#include "media/platform/media_types.h"
#include "media/platform/source_reader.h"

namespace {

namespace fs = std::filesystem;
using vortaline::bench::median;
using vortaline::bench::run_figures;

// The decode-only side: every picture from `start_ms` to the end through the source reader, as
// NV12 at the decoded size (what --quadros asks for first), nothing converted or written.
// Returns the exit status.
int decode_only(const char* path, int start_ms) {
  using namespace vortaline::media;
  std::unique_ptr<source_reader> reader;
  if (failed(open_source_reader(path, source_reader_options{}, &reader))) return 2;
  const std::uint32_t video = reader_first_video_stream;
  if (failed(reader->set_stream_selection(reader_all_streams, false)) || failed(reader->set_stream_selection(video, true)))
    return 2;
  media_type type;
  type.set_guid(media_key::major_type, media_guids::major_video);
  type.set_guid(media_key::subtype, media_guids::video_nv12);
  type.set_u32(media_key::interlace_mode, 2);
  if (failed(reader->set_current_media_type(video, type))) return 2;
  if (failed(reader->set_current_position(static_cast<std::int64_t>(start_ms) * 10000))) return 2;
  long pictures = 0;
  for (;;) {
    std::uint32_t actual = 0, flags = 0;
    std::int64_t time = 0;
    std::unique_ptr<media_sample> sample;
    if (failed(reader->read_sample(video, &actual, &flags, &time, &sample)) || (flags & readerf_error)) return 3;
    if (flags & readerf_endofstream) break;
    if (sample) ++pictures;
  }
  return pictures > 0 ? 0 : 4;
}

struct figures {
  double seconds = -1;
  long peak_kb = 0;
};

figures whole(const std::vector<std::string>& args) {
  run_figures f = vortaline::bench::run(args);
  return f.status == 0 ? figures{f.seconds, f.peak_kb} : figures{};
}

// Wall time of `side`, or a negative value when a run failed.
double timed(const std::function<bool()>& side) {
  auto start = std::chrono::steady_clock::now();
  bool ok = side();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return ok ? seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--decode-only") == 0) return decode_only(argv[2], std::atoi(argv[3]));
  vortaline::bench::print_machine();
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
  const std::vector<std::string> ff = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error"};
  auto ffmpeg = [&](std::vector<std::string> rest) {
    std::vector<std::string> args = ff;
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
  };
  const int runs = vortaline::bench::least_runs;

  {
    std::vector<double> ours, theirs;
    for (int i = 0; i < runs; ++i) {
      double a = timed([&] {
        return whole({VORTALINE_MIDIA, "--miniaturas", video, "--quantas", "10", "--altura", "120"}).seconds >= 0;
      });
      double b = timed([&] {
        // The ten slice middles the converter takes: 3, 9, … 57 s.
        for (int k = 0; k < 10; ++k) {
          if (whole(ffmpeg({"-ss", std::to_string(3 + 6 * k), "-i", video, "-frames:v", "1", "-vf", "scale=-2:120",
                            "-f", "rawvideo", "-pix_fmt", "bgra", "-"}))
                  .seconds < 0)
            return false;
        }
        return true;
      });
      if (a < 0 || b < 0) {
        std::fprintf(stderr, "thumbs case=60s_1080p_10x120: a run failed\n");
        break;
      }
      ours.push_back(a);
      theirs.push_back(b);
    }
    if (ours.size() == static_cast<std::size_t>(runs))
      std::printf("thumbs case=60s_1080p_10x120 ours_s=%.3f ffmpeg_s=%.3f\n", median(ours), median(theirs));
    std::fflush(stdout);
  }

  {
    const std::vector<std::string> sides[] = {
        {VORTALINE_MIDIA, "--quadros", video, "--inicio-ms", "5000", "--largura", "640"},
        ffmpeg({"-ss", "5", "-i", video, "-vf", "scale=640:-2", "-f", "rawvideo", "-pix_fmt", "bgra", "-"}),
        {"/proc/self/exe", "--decode-only", video, "5000"},
        ffmpeg({"-ss", "5", "-i", video, "-f", "null", "-"}),
    };
    std::vector<double> seconds[4];
    std::vector<long> peak[4];
    for (int i = 0; i < runs; ++i) {
      for (int s = 0; s < 4; ++s) {
        figures f = whole(sides[s]);
        if (f.seconds < 0) {
          std::fprintf(stderr, "frames case=60s_1080p_from5s_640: a run failed (side %d)\n", s);
          fs::remove_all(dir);
          return 1;
        }
        seconds[s].push_back(f.seconds);
        peak[s].push_back(f.peak_kb);
      }
    }
    std::printf("frames case=60s_1080p_from5s_640 ours_s=%.3f ffmpeg_s=%.3f ours_decode_only_s=%.3f "
                "ffmpeg_decode_only_s=%.3f ours_rss_kb=%ld ffmpeg_rss_kb=%ld\n",
                median(seconds[0]), median(seconds[1]), median(seconds[2]), median(seconds[3]), median(peak[0]),
                median(peak[1]));
    std::fflush(stdout);
  }
  fs::remove_all(dir);
  return 0;
}
