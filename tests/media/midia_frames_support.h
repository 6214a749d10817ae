#pragma once
// What the tests of "--miniaturas" and "--quadros" share: the converter's media fixtures, the
// frame records read back from standard output, and pictures compared by their mean difference.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "midia_process.h"

namespace vortaline::media::testing {

// A file of the media made with ffmpeg at build time (tests/windows/media_fixtures.sh), in the
// folder beside the converter.
inline std::string media_sample(const std::string& name) { return fixture_file("midia-amostras", name); }

struct frame_record {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double seconds = 0;
  std::string pixels;  // B, G, R, 255
};

// The records of a run's standard output; `complete` is false when bytes are left over.
inline std::vector<frame_record> frame_records(const std::string& out, bool* complete = nullptr) {
  std::vector<frame_record> records;
  std::size_t at = 0;
  while (at + 16 <= out.size()) {
    frame_record r;
    std::memcpy(&r.width, out.data() + at, 4);
    std::memcpy(&r.height, out.data() + at + 4, 4);
    std::memcpy(&r.seconds, out.data() + at + 8, 8);
    std::size_t size = static_cast<std::size_t>(r.width) * r.height * 4;
    if (at + 16 + size > out.size()) break;
    r.pixels = out.substr(at + 16, size);
    records.push_back(std::move(r));
    at += 16 + size;
  }
  if (complete) *complete = at == out.size();
  return records;
}

// The mean absolute difference of each of B, G and R between two pictures of the same size; a
// large value when the sizes differ.
struct channel_difference {
  double b = 1e9, g = 1e9, r = 1e9;
  double largest() const { return b > g ? (b > r ? b : r) : (g > r ? g : r); }
};
inline channel_difference mean_difference(const std::string& ours, const std::string& reference) {
  channel_difference d;
  if (ours.size() != reference.size() || ours.empty()) return d;
  double sum[3] = {0, 0, 0};
  for (std::size_t i = 0; i < ours.size(); i += 4)
    for (int c = 0; c < 3; ++c)
      sum[c] += std::abs(static_cast<int>(static_cast<std::uint8_t>(ours[i + c])) -
                         static_cast<int>(static_cast<std::uint8_t>(reference[i + c])));
  const double n = static_cast<double>(ours.size() / 4);
  d.b = sum[0] / n;
  d.g = sum[1] / n;
  d.r = sum[2] / n;
  return d;
}

inline bool opaque(const std::string& pixels) {
  for (std::size_t i = 3; i < pixels.size(); i += 4)
    if (static_cast<std::uint8_t>(pixels[i]) != 255) return false;
  return true;
}

}  // namespace vortaline::media::testing
