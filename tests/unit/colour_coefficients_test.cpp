/*
 * Checks which fixed-point colour coefficients a frame gets from its matrix, range and visible
 * size, and what they do to actual pixels. The coefficients carry 16 fractional bits, so 65536
 * stands for 1.0. Matrix and range are tested first, then the choice by size when no known matrix
 * is stated, and finally conversions at the ends of the scale, where rounding and clamping matter.
 */
#include "media/picture/colour_coefficients.h"

#include <gtest/gtest.h>

namespace vortaline::picture {
namespace {

delivered_frame sized(std::uint32_t width, std::uint32_t height, std::uint32_t matrix, std::uint32_t range) {
  delivered_frame f;
  f.visible_width = width;
  f.visible_height = height;
  f.matrix = matrix;
  f.range = range;
  return f;
}

struct expected_values {
  std::int32_t cr_r, cb_b, cb_g, cr_g;
};

void expect_values(const colour_values& c, expected_values e, const char* what) {
  EXPECT_EQ(c.cr_r, e.cr_r) << what;
  EXPECT_EQ(c.cb_b, e.cb_b) << what;
  EXPECT_EQ(c.cb_g, e.cb_g) << what;
  EXPECT_EQ(c.cr_g, e.cr_g) << what;
}

TEST(ColourCoefficients, LimitedRangeBt601AndBt709) {
  colour_values bt601 = colour_coefficients_for(sized(640, 360, matrix_bt601, range_limited));
  // Limited luma spans 219 steps, so the scale is 65536 × 255 / 219 = 76309. Chroma spans 224,
  // which gives 1.402 × 65536 × 255 / 224 = 104597 for cr_r.
  EXPECT_EQ(bt601.y_scale, 76309);
  EXPECT_EQ(bt601.y_offset, 16);
  expect_values(bt601, {104597, 132201, 25675, 53279}, "BT.601");
  colour_values bt709 = colour_coefficients_for(sized(640, 360, matrix_bt709, 0));
  expect_values(bt709, {117489, 138438, 13975, 34925}, "BT.709, range not stated");

  colour_values full = colour_coefficients_for(sized(640, 360, matrix_bt601, range_full));
  EXPECT_EQ(full.y_scale, 65536);
  EXPECT_EQ(full.y_offset, 0);
  EXPECT_EQ(full.cr_r, 91881) << "2 × (1 − 0.299) × 65536 without the range expansion";
}

TEST(ColourCoefficients, UnstatedMatrixFollowsThePictureSize) {
  const expected_values bt709{117489, 138438, 13975, 34925};
  const expected_values bt601{104597, 132201, 25675, 53279};
  // A picture wider than 1024 or higher than 576 gets BT.709; exactly 1024 × 576 still gets
  // BT.601.
  struct size_case {
    std::uint32_t width, height, matrix;
    expected_values expected;
  } cases[] = {
      {1025, 576, 0, bt709}, {1024, 577, 0, bt709}, {1024, 576, 0, bt601}, {1920, 1080, 0, bt709},
      {640, 480, 7, bt601},   // an unknown matrix value counts as unstated
      {1920, 1080, 2, bt601}, // a stated matrix wins over the size
  };
  for (const size_case& k : cases) {
    std::string what = std::to_string(k.width) + "x" + std::to_string(k.height) + " matrix " + std::to_string(k.matrix);
    expect_values(colour_coefficients_for(sized(k.width, k.height, k.matrix, range_limited)), k.expected, what.c_str());
  }
}

TEST(ColourCoefficients, BlackAndWhiteComeOutExactly) {
  for (std::uint32_t matrix : {0u, 1u, 2u, 3u, 4u}) {
    colour_values limited = colour_coefficients_for(sized(640, 360, matrix, range_limited));
    colour_values full = colour_coefficients_for(sized(640, 360, matrix, range_full));
    for (auto [c, y, expected] : {std::tuple{limited, 16, 0}, {limited, 235, 255}, {full, 0, 0}, {full, 255, 255}}) {
      // Chroma 128 is neutral, so luma decides alone. White in limited range is 219 × 76309 =
      // 16711671, just below 255 × 65536 = 16711680: cutting off the fraction would give 254.
      bgr_pixel p = yuv_to_bgr(c, y, 128, 128);
      EXPECT_EQ(p.b, expected) << "matrix " << matrix << " Y " << y;
      EXPECT_EQ(p.g, expected) << "matrix " << matrix << " Y " << y;
      EXPECT_EQ(p.r, expected) << "matrix " << matrix << " Y " << y;
    }
  }
  // Out-of-range sums clamp instead of wrapping.
  colour_values bt601 = colour_coefficients_for(sized(640, 360, matrix_bt601, range_limited));
  // Luma 16 adds nothing here. Wrapped into a byte, 256 would become 0 and −204 would become 52.
  bgr_pixel p = yuv_to_bgr(bt601, 16, 255, 0);  // B would be 256, R −204
  EXPECT_EQ(p.b, 255);
  EXPECT_EQ(p.r, 0);
}

}  // namespace
}  // namespace vortaline::picture
