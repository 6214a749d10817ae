#pragma once
#include <cstdint>

namespace vortaline::picture {

// What the decoder says about the pictures it delivers: filled from the reader's current type.
struct delivered_frame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Bytes per row from the type (else width for NV12, width × 4 for RGB32); negative for
  // bottom-up rows.
  std::int32_t stride = 0;
  bool nv12 = false;  // NV12; otherwise RGB32 with bytes B, G, R, X
  // The visible area inside the frame.
  std::uint32_t x0 = 0;
  std::uint32_t y0 = 0;
  std::uint32_t visible_width = 0;
  std::uint32_t visible_height = 0;
  std::uint32_t matrix = 0;  // YUV matrix value of the type, 0 when not stated
  std::uint32_t range = 0;   // nominal range value of the type, 0 when not stated
};

// Values of the type's YUV matrix and nominal range attributes that the conversion tells apart.
enum : std::uint32_t {
  matrix_bt709 = 1,
  matrix_bt601 = 2,
  matrix_smpte240m = 3,
  matrix_bt2020 = 4,
  matrix_bt2020_constant = 5,
};
enum : std::uint32_t {
  range_full = 1,     // 0 … 255
  range_limited = 2,  // 16 … 235; also what any value but range_full means
};

}  // namespace vortaline::picture
