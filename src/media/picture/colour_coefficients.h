#pragma once
#include <cstdint>

#include "media/picture/delivered_frame.h"

namespace vortaline::picture {

// Fixed-point YUV to RGB conversion, 16 fractional bits.
struct colour_values {
  std::int32_t y_scale = 0;
  std::int32_t y_offset = 0;
  std::int32_t cr_r = 0;
  std::int32_t cb_g = 0;
  std::int32_t cr_g = 0;
  std::int32_t cb_b = 0;
};

struct frame_converter;

// The coefficients for the frame's matrix and range. A matrix that is not stated (or unknown)
// is taken as BT.709 for pictures of 1025 × 577 and up and as BT.601 below.
colour_values colour_coefficients_for(const delivered_frame& frame);
void colour_coefficients(frame_converter& converter, const delivered_frame& frame);

// One pixel: bytes Y, U (Cb), V (Cr) to B, G, R, each clamped to 0 … 255.
struct bgr_pixel {
  std::uint8_t b, g, r;
};
inline std::uint8_t clamp_byte(std::int32_t v) {
  return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}
inline bgr_pixel yuv_to_bgr(const colour_values& c, std::int32_t y, std::int32_t u, std::int32_t v) {
  std::int32_t luma = (y - c.y_offset) * c.y_scale;
  u -= 128;
  v -= 128;
  return {clamp_byte((luma + u * c.cb_b + 32768) >> 16),
          clamp_byte((luma - u * c.cb_g - v * c.cr_g + 32768) >> 16),
          clamp_byte((luma + v * c.cr_r + 32768) >> 16)};
}

}  // namespace vortaline::picture
