// Wall time of whole processes: "vortaline-midia --imagem IN OUT.png --maior-lado 1000" against
// "vips thumbnail IN OUT.png 1000" for a 4032 × 3024 JPEG, and against "heif-convert" followed
// by "vips thumbnail" of its PNG for a 4032 × 3024 HEIC. The sides run in alternating rounds (at
// least three) and each gives its median round, because the machine is shared.
//   bench_image [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_machine_linux.h"
#include "bench_process_linux.h"
#include "image_fixtures_linux.h"

namespace {

namespace fs = std::filesystem;
using namespace vortaline::media::testing;

// Runs the commands one after the other (stdout and stderr to /dev/null); seconds for the whole
// chain, or -1 when one of them fails.
double run_seconds(const std::vector<std::vector<std::string>>& commands) {
  auto start = std::chrono::steady_clock::now();
  for (const auto& command : commands)
    if (vortaline::bench::run(command, {.quiet_stderr = true}).status != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void compare(const char* name, const std::vector<std::vector<std::string>>& ours,
             const std::vector<std::vector<std::string>>& theirs, const char* peer, int rounds) {
  std::vector<double> ours_s, theirs_s;
  for (int i = 0; i < rounds; ++i) {
    double a = run_seconds(ours), b = run_seconds(theirs);
    if (a < 0 || b < 0) {
      std::fprintf(stderr, "bench_image: %s: a command failed\n", name);
      return;
    }
    ours_s.push_back(a);
    theirs_s.push_back(b);
  }
  std::printf("image case=%s ours_s=%.3f %s_s=%.3f\n", name, vortaline::bench::median(ours_s), peer,
              vortaline::bench::median(theirs_s));
}

}  // namespace

int main(int argc, char** argv) {
  vortaline::bench::print_machine();
  int rounds = std::max(vortaline::bench::least_runs, argc > 1 ? std::atoi(argv[1]) : 5);
  char pattern[] = "/tmp/bench-imagem-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  std::string dir = pattern;
  auto at = [&](const char* name) { return dir + "/" + name; };
  const std::string midia = VORTALINE_MIDIA;

  picture photo = photo_like(4032, 3024);
  write_bytes(at("foto.jpg"), encode_jpeg(photo, 92));
  compare("jpeg_4032x3024_to_png_1000", {{midia, "--imagem", at("foto.jpg"), at("nossa.png"), "--maior-lado", "1000"}},
          {{"vips", "thumbnail", at("foto.jpg"), at("vips.png"), "1000"}}, "vips", rounds);

  if (write_heic(at("foto.heic"), photo, 1)) {
    compare("heic_4032x3024_to_png_1000",
            {{midia, "--imagem", at("foto.heic"), at("nossa-heic.png"), "--maior-lado", "1000"}},
            {{"heif-convert", at("foto.heic"), at("inteira.png")},
             {"vips", "thumbnail", at("inteira.png"), at("vips-heic.png"), "1000"}},
            "heifconvert_vips", rounds);
  } else {
    std::fprintf(stderr, "bench_image: libheif could not write the HEIC picture\n");
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
