/*
 * Derives from a frame's matrix, range and visible size the 16.16 factors that yuv_to_bgr applies;
 * convert_picture refreshes them for each NV12 picture before converting its rows.
 */
#include "media/picture/colour_coefficients.h"

#include <cmath>

#include "media/picture/frame_converter.h"

namespace vortaline::picture {
namespace {

struct luma_weights {
  double kr, kb;
};

luma_weights weights_for(const delivered_frame& frame) {
  constexpr luma_weights bt709{0.2126, 0.0722};
  constexpr luma_weights bt601{0.299, 0.114};
  switch (frame.matrix) {
    case matrix_bt709: return bt709;
    case matrix_bt601: return bt601;
    case matrix_smpte240m: return {0.212, 0.087};
    case matrix_bt2020:
    case matrix_bt2020_constant: return {0.2627, 0.0593};
    // Either dimension is enough: an unstated 720 × 1280 picture takes BT.709 through its height.
    default:
      // Unstated: high-definition pictures are BT.709, smaller ones BT.601.
      return (frame.visible_width >= 1025 || frame.visible_height >= 577) ? bt709 : bt601;
  }
}

std::int32_t fixed(double value) { return static_cast<std::int32_t>(std::lround(value)); }

}  // namespace

colour_values colour_coefficients_for(const delivered_frame& frame) {
  luma_weights w = weights_for(frame);
  colour_values c;
  double expand = 1.0;
  if (frame.range == range_full) {
    c.y_scale = 65536;
    c.y_offset = 0;
  } else {
    c.y_scale = 76309;  // 255 / 219 in 16.16
    c.y_offset = 16;
    // Limited-range chroma spans 224 steps (16 to 240), not luma's 219, so it needs its own
    // stretch.
    expand = 255.0 / 224.0;
  }
  double kg = 1.0 - w.kr - w.kb;
  // BT.601 in limited range: 2 × 0.701 × 255 / 224 × 65536 rounds to 104597.
  c.cr_r = fixed(2 * (1 - w.kr) * expand * 65536);
  c.cb_b = fixed(2 * (1 - w.kb) * expand * 65536);
  // Both green factors are stored positive, because yuv_to_bgr subtracts them.
  c.cb_g = fixed(2 * w.kb * (1 - w.kb) / kg * expand * 65536);
  c.cr_g = fixed(2 * w.kr * (1 - w.kr) / kg * expand * 65536);
  return c;
}

void colour_coefficients(frame_converter& converter, const delivered_frame& frame) {
  converter.colour = colour_coefficients_for(frame);
}

}  // namespace vortaline::picture
