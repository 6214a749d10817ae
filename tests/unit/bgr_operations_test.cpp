// Flips, rotations and the area reduction of 24-bit pictures, and the reduction's size rule.
#include "media/platform/bgr_operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace vortaline::media {
namespace {

// Fills the whole pixel buffer, row padding included, from a generator with a fixed seed, so a
// failing case comes back with the same bytes. A failed allocation is reported with EXPECT because
// ASSERT cannot be used in a function that returns a value.
bgr_picture random_picture(std::uint32_t w, std::uint32_t h, unsigned seed) {
  bgr_picture p;
  EXPECT_TRUE(allocate_bgr(p, w, h));
  std::mt19937 random(seed);
  for (auto& b : p.pixels) b = static_cast<std::uint8_t>(random());
  return p;
}

// Rows lie stride bytes apart and pixels 3 bytes apart. The operands are widened to size_t before
// multiplying, so the offset is not computed in 32 bits.
const std::uint8_t* at(const bgr_picture& p, std::uint32_t x, std::uint32_t y) {
  return p.pixels.data() + std::size_t{y} * p.stride + std::size_t{x} * 3;
}

TEST(BgrOperations, EachStageMovesEveryPixelWhereItBelongs) {
  // Both are constants known at compile time, so the lambdas below can read them without a capture
  // and still convert to plain function pointers. Unequal sides expose a swapped width and height.
  const std::uint32_t w = 7, h = 4;
  bgr_picture in = random_picture(w, h, 1);
  struct row {
    image_transform how;
    // the input pixel that output (x, y) shows
    std::pair<std::uint32_t, std::uint32_t> (*source)(std::uint32_t x, std::uint32_t y);
  };
  const row rows[] = {
      {image_transform::rotate0, [](std::uint32_t x, std::uint32_t y) { return std::pair{x, y}; }},
      {image_transform::flip_horizontal, [](std::uint32_t x, std::uint32_t y) { return std::pair{w - 1 - x, y}; }},
      {image_transform::flip_vertical, [](std::uint32_t x, std::uint32_t y) { return std::pair{x, h - 1 - y}; }},
      {image_transform::rotate180, [](std::uint32_t x, std::uint32_t y) { return std::pair{w - 1 - x, h - 1 - y}; }},
      // clockwise: the left column of the output is the bottom row of the input
      {image_transform::rotate90, [](std::uint32_t x, std::uint32_t y) { return std::pair{y, h - 1 - x}; }},
      {image_transform::rotate270, [](std::uint32_t x, std::uint32_t y) { return std::pair{w - 1 - y, x}; }},
  };
  for (const auto& r : rows) {
    bgr_picture out;
    ASSERT_EQ(transform_bgr(in, r.how, &out), s_ok);
    // Quarter turns swap the sides, so 7 × 4 becomes 4 × 7. For rotate90, output (0, 0) shows
    // input (0, 3), the bottom left pixel.
    bool turned = r.how == image_transform::rotate90 || r.how == image_transform::rotate270;
    ASSERT_EQ(out.width, turned ? h : w);
    ASSERT_EQ(out.height, turned ? w : h);
    for (std::uint32_t y = 0; y < out.height; ++y)
      for (std::uint32_t x = 0; x < out.width; ++x) {
        auto [sx, sy] = r.source(x, y);
        ASSERT_EQ(0, std::memcmp(at(out, x, y), at(in, sx, sy), 3)) << static_cast<int>(r.how) << " " << x << "," << y;
      }
  }
}

// Each output pixel is the average of the input area it covers, at ratios below and above 2.
TEST(BgrOperations, AreaReductionAveragesTheCoveredArea) {
  struct size_case {
    std::uint32_t w, h, ow, oh;
  };
  // The horizontal and vertical ratios are 2.5 and 2, 1.5 and 1.8, 7.4 and 11.5, then 1 and 2.67,
  // so one case leaves the width alone.
  for (auto c : {size_case{10, 6, 4, 3}, size_case{9, 9, 6, 5}, size_case{37, 23, 5, 2}, size_case{8, 8, 8, 3}}) {
    bgr_picture in = random_picture(c.w, c.h, c.w * 100 + c.ow);
    bgr_picture out;
    ASSERT_EQ(scale_bgr_area(in, c.ow, c.oh, &out), s_ok);
    ASSERT_EQ(out.width, c.ow);
    ASSERT_EQ(out.height, c.oh);
    double rx = double(c.w) / c.ow, ry = double(c.h) / c.oh;
    for (std::uint32_t y = 0; y < c.oh; ++y)
      for (std::uint32_t x = 0; x < c.ow; ++x)
        for (int ch = 0; ch < 3; ++ch) {
          double sum = 0;
          for (std::uint32_t sy = 0; sy < c.h; ++sy)
            for (std::uint32_t sx = 0; sx < c.w; ++sx) {
              // Length of the overlap between input column sx and the span of output column x, in
              // input pixels. At ratio 2.5, output 1 spans 2.5 to 5: input 2 overlaps by 0.5, and
              // input 0 gives −1.5, raised to 0.
              double ox = std::max(0.0, std::min(sx + 1.0, (x + 1) * rx) - std::max(double(sx), x * rx));
              double oy = std::max(0.0, std::min(sy + 1.0, (y + 1) * ry) - std::max(double(sy), y * ry));
              sum += ox * oy * at(in, sx, sy)[ch];
            }
          // The overlap weights add up to rx × ry, the area of one output pixel, so this division
          // turns the sum into an average.
          double expected = sum / (rx * ry);
          ASSERT_NEAR(at(out, x, y)[ch], expected, 1.0) << c.w << "x" << c.h << " -> " << x << "," << y;
        }
  }
  // One longer side is enough for a refusal: the width would grow from 4 to 5 while the height
  // stays at 4.
  bgr_picture in = random_picture(4, 4, 9), out;
  EXPECT_EQ(scale_bgr_area(in, 5, 4, &out), e_invalidarg) << "never enlarges";
}

TEST(BgrOperations, ReducedSizeRounding) {
  struct row {
    std::uint32_t w, h;
    std::int32_t limit;
    std::uint32_t ow, oh;
  };
  const row rows[] = {
      {3024, 4032, 1000, 750, 1000},  // 3024 × 1000 / 4032 = 750, plus 0.5, truncated
      {4032, 3024, 1000, 1000, 750},
      {4032, 3024, 0, 4032, 3024},    // no limit
      {800, 600, 5000, 800, 600},     // a limit never enlarges
      {800, 600, 800, 800, 600},
      {1000, 3, 100, 100, 1},         // 0.3 + 0.5 truncates to 0: at least 1
      {1001, 999, 1000, 1000, 998},   // 999 × 1000 / 1001 = 998.0…
      {3, 2, 2, 2, 1},                // 1.33 + 0.5 → 1
  };
  for (const auto& r : rows) {
    // Left unset on purpose of the check: reduced_size has to write both results, also when no
    // reduction takes place.
    std::uint32_t ow, oh;
    reduced_size(r.w, r.h, r.limit, &ow, &oh);
    EXPECT_EQ(ow, r.ow) << r.w << "x" << r.h << " " << r.limit;
    EXPECT_EQ(oh, r.oh) << r.w << "x" << r.h << " " << r.limit;
  }
}

}  // namespace
}  // namespace vortaline::media
