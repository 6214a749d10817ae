// Picture conversion against libswscale: the same input and output size for both, one thread.
// After the machine line, one line per case with the median rate of alternating rounds:
//   picture case=<name> ours_fps=<x> swscale_fps=<y>
// and for a case whose size does not change, the rate of a memcpy of the same rows beside them
// (memcpy_fps=<z>): the most such a pass can do.
extern "C" {
#include <libswscale/swscale.h>
#include <libavutil/mem.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_machine_linux.h"
#include "media/picture/picture.h"
#include "media/picture/picture_kernels.h"

namespace {

using namespace vortaline::picture;
using clock_type = std::chrono::steady_clock;

class plain_buffer final : public sample_buffer_view {
 public:
  plain_buffer(const std::uint8_t* data, std::size_t length) : data_(data), length_(static_cast<std::uint32_t>(length)) {}
  bool lock_rows_with_length(locked_rows&) override { return false; }
  bool lock_rows(locked_rows&) override { return false; }
  void unlock_rows() override {}
  bool lock_bytes(locked_bytes& out) override {
    out = {data_, length_};
    return true;
  }
  void unlock_bytes() override {}

 private:
  const std::uint8_t* data_;
  std::uint32_t length_;
};

class aligned_bytes {
 public:
  explicit aligned_bytes(std::size_t size) : data_(static_cast<std::uint8_t*>(av_malloc(size))), size_(size) {
    if (data_ == nullptr) std::exit(1);
  }
  ~aligned_bytes() { av_free(data_); }
  aligned_bytes(const aligned_bytes&) = delete;
  aligned_bytes& operator=(const aligned_bytes&) = delete;
  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::uint8_t& operator[](std::size_t i) { return data_[i]; }

 private:
  std::uint8_t* data_;
  std::size_t size_;
};

struct bench_case {
  const char* name;
  bool nv12;
  std::uint32_t width, height;  // delivered frame
  std::uint32_t visible_height;
  bool bottom_up;
  std::uint32_t out_width, out_height;  // the finished picture
  std::uint32_t rotation;
};

// Runs `step` repeatedly for about `seconds` and returns the rate.
template <typename F>
double frames_per_second(F step, double seconds) {
  int frames = 0;
  auto start = clock_type::now();
  double elapsed = 0;
  do {
    for (int k = 0; k < 10; ++k) step();
    frames += 10;
    elapsed = std::chrono::duration<double>(clock_type::now() - start).count();
  } while (elapsed < seconds);
  return frames / elapsed;
}

// The machine is shared: the sides run in alternating rounds and each gives its median round.
constexpr int rounds = 5;

void run(const bench_case& k, double seconds, picture_path path) {
  std::mt19937 random(1);
  std::uint32_t pitch = k.nv12 ? k.width : k.width * 4;
  std::size_t rows = k.height + (k.nv12 ? (k.height + 1) / 2 : 0);
  // Decoders hand over aligned buffers, and a caller of libswscale allocates its output with
  // av_malloc: both sides read and write aligned rows, as they would in use.
  aligned_bytes input(rows * pitch);
  // Smooth content with some noise, as decoded video is.
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>((i % pitch) / 8 + (i / pitch) / 4 + random() % 16);

  delivered_frame frame;
  frame.width = k.width;
  frame.height = k.height;
  frame.stride = k.bottom_up ? -static_cast<std::int32_t>(pitch) : static_cast<std::int32_t>(pitch);
  frame.nv12 = k.nv12;
  frame.visible_width = k.width;
  frame.visible_height = k.visible_height;

  frame_converter converter;
  converter.out_width = k.out_width;
  converter.out_height = k.out_height;
  converter.applied_rotation = k.rotation;
  converter.path = path;
  if (!converter.pixels.reserve(static_cast<std::size_t>(k.out_width) * k.out_height * 4)) std::exit(1);
  plain_buffer buffer(input.data(), input.size());
  if (!convert_picture(&buffer, frame, converter)) {
    std::fprintf(stderr, "picture case=%s: conversion failed\n", k.name);
    std::exit(1);
  }

  // libswscale scales to the plane size; it does not turn pictures.
  bool turned = k.rotation == 90 || k.rotation == 270;
  int dw = static_cast<int>(turned ? k.out_height : k.out_width);
  int dh = static_cast<int>(turned ? k.out_width : k.out_height);
  bool reducing = k.width >= 2u * dw && k.visible_height >= 2u * dh;
  SwsContext* sws = sws_getContext(static_cast<int>(k.width), static_cast<int>(k.visible_height),
                                   k.nv12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_BGRA, dw, dh, AV_PIX_FMT_BGRA,
                                   reducing ? SWS_AREA : SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (sws == nullptr) std::exit(1);
  aligned_bytes output(static_cast<std::size_t>(dw) * dh * 4 + 64);
  const std::uint8_t* planes[4] = {};
  int strides[4] = {};
  if (k.nv12) {
    planes[0] = input.data();
    planes[1] = input.data() + static_cast<std::size_t>(pitch) * k.height;
    strides[0] = strides[1] = static_cast<int>(pitch);
  } else {
    planes[0] = k.bottom_up ? input.data() + static_cast<std::size_t>(pitch) * (k.height - 1) : input.data();
    strides[0] = k.bottom_up ? -static_cast<int>(pitch) : static_cast<int>(pitch);
  }
  std::uint8_t* out_planes[4] = {output.data()};
  int out_strides[4] = {dw * 4};
  auto ours_step = [&] { convert_picture(&buffer, frame, converter); };
  auto their_step = [&] { sws_scale(sws, planes, strides, 0, static_cast<int>(k.visible_height), out_planes, out_strides); };
  // The same rows as the conversion reads, bottom-up, copied to the same output.
  const bool same_size = !k.nv12 && k.out_width == k.width && k.out_height == k.visible_height && k.rotation == 0;
  auto copy_step = [&] {
    const std::size_t row = static_cast<std::size_t>(k.width) * 4;
    for (std::uint32_t y = 0; y < k.visible_height; ++y)
      std::memcpy(output.data() + y * row, planes[0] + static_cast<std::ptrdiff_t>(y) * strides[0], row);
  };
  std::vector<double> ours, theirs, copies;
  for (int r = 0; r < rounds; ++r) {
    theirs.push_back(frames_per_second(their_step, seconds / rounds));
    ours.push_back(frames_per_second(ours_step, seconds / rounds));
    if (same_size) copies.push_back(frames_per_second(copy_step, seconds / rounds));
  }
  sws_freeContext(sws);
  std::printf("picture case=%s ours_fps=%.1f swscale_fps=%.1f", k.name, vortaline::bench::median(ours),
              vortaline::bench::median(theirs));
  if (same_size) std::printf(" memcpy_fps=%.1f", vortaline::bench::median(copies));
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // Optional: seconds per measurement, and the path to measure (reference, sse2, avx2).
  double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
  picture_path path = picture_path::automatic;
  if (argc > 2) {
    std::string name = argv[2];
    path = name == "reference" ? picture_path::reference : name == "sse2" ? picture_path::sse2 : picture_path::avx2;
  }
  const bench_case cases[] = {
      {"nv12_1920x1080_to_640x360", true, 1920, 1080, 1080, false, 640, 360, 0},
      {"nv12_1920x1080_to_213x120", true, 1920, 1080, 1080, false, 213, 120, 0},
      {"nv12_1920x1088_aperture1080_to_1280x720_rot90", true, 1920, 1088, 1080, false, 720, 1280, 90},
      {"rgb32_bottom_up_1280x720_to_1280x720", false, 1280, 720, 720, true, 1280, 720, 0},
  };
  const char* only = argc > 3 ? argv[3] : nullptr;  // a part of the case names to run
  vortaline::bench::print_machine();
  for (const bench_case& k : cases) {
    if (only == nullptr || std::strstr(k.name, only) != nullptr) run(k, seconds, path);
  }
  return 0;
}
