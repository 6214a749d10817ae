#pragma once
#include <cstdint>

#include "media/picture/colour_coefficients.h"

namespace vortaline::picture {

// A colour coefficient as high × 65536 + low with low in −32768 … 32767, so that the vector
// kernels form the exact 32-bit sums from 16-bit products: the high parts add to the result
// after the shift, the low parts go through a 16 × 16 → 32-bit multiply-add.
struct split_coefficient {
  std::int32_t high;
  std::int32_t low;
};

inline split_coefficient split(std::int32_t c) {
  std::int32_t high = (c + 32768) >> 16;
  return {high, c - high * 65536};
}

// The terms of B = Y·y + U·b_u, G = Y·y + U·g_u + V·g_v, R = Y·y + V·r_v (U and V centred).
struct yuv_split {
  split_coefficient y, b_u, g_u, g_v, r_v;
};

inline yuv_split split_colour(const colour_values& c) {
  return {split(c.y_scale), split(c.cb_b), split(-c.cb_g), split(-c.cr_g), split(c.cr_r)};
}

}  // namespace vortaline::picture
