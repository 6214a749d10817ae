#pragma once
#include <cstddef>
#include <cstdint>

#include "media/picture/colour_coefficients.h"
#include "media/picture/frame_converter.h"
#include "media/picture/resample_filter.h"
#include "media/picture/yuv_split.h"

namespace vortaline::picture {

// A filter as the row kernels see it. Plain data only: a kernel file compiled for a newer
// processor must not call, and so emit its own copy of, any inline function that portable code
// shares, or the linker could hand that copy to a processor without the instructions.
struct kernel_filter {
  const std::int32_t* firsts;
  const std::int32_t* pairs;    // resample_filter::packed
  std::int32_t pair_count;
  const std::int16_t* quads;    // resample_filter::quads
  std::int32_t quad_count;
  std::uint32_t vector_positions;
  std::int32_t shuffle_taps_1;
  std::int32_t shuffle_chunks_1;
  std::uint32_t shuffle_positions_1;
  const std::uint8_t* shuffle_1;
  std::uint32_t shuffle_positions_2;
  const std::uint8_t* shuffle_2;
  const resample_filter* filter;  // for the positions left to portable code
};

kernel_filter kernel_view(const resample_filter& filter);

// The row operations of the vector paths. Each gives exactly the bytes of the reference path;
// none reads outside the rows it is given.
struct picture_kernels {
  // Horizontal pass of one source row into destination_length × channels 16-bit values.
  // 1: one byte per pixel; 2: interleaved pairs (U, V); 4: four-byte pixels B, G, R, X, of which
  // the fourth value is not meaningful.
  void (*horizontal_1)(const std::uint8_t* row, const kernel_filter& filter, std::int16_t* out);
  void (*horizontal_2)(const std::uint8_t* row, const kernel_filter& filter, std::int16_t* out);
  void (*horizontal_4)(const std::uint8_t* row, const kernel_filter& filter, std::int16_t* out);
  // Vertical pass: `count` bytes from `n` rows of 16-bit values with their weights.
  void (*vertical)(const std::int16_t* const* rows, const std::int16_t* weights, std::uint32_t n, std::size_t count,
                   std::uint8_t* out);
  // `n` pixels from a luma row and an interleaved U, V row of the same width to B, G, R, 255.
  void (*yuv_row)(const std::uint8_t* luma, const std::uint8_t* chroma, std::uint32_t n, const yuv_split& split,
                  const colour_values& colour, std::uint8_t* bgra);
  // `n` four-byte pixels B, G, R, X to B, G, R, 255.
  void (*bgrx_row)(const std::uint8_t* bgrx, std::uint32_t n, std::uint8_t* bgra);
  // `n` four-byte pixels in reverse order.
  void (*reverse_row)(const std::uint8_t* bgra, std::uint32_t n, std::uint8_t* out);
  // Pixel x of four rows of `width` pixels becomes four adjacent pixels at out + x × step, in
  // row order, or reversed.
  void (*turn_rows)(const std::uint8_t* const* rows, std::uint32_t width, std::uint8_t* out, std::ptrdiff_t step,
                    bool reversed);
};

// The kernels of a vector path, or null for the reference path and for a path this processor
// or this build cannot run.
const picture_kernels* kernels_for(picture_path path);
// The fastest path this processor runs.
picture_path fastest_path();

// Portable pieces the vector kernels share for what they leave to scalar code.
void horizontal_tail(const std::uint8_t* row, const resample_filter& filter, std::uint32_t from, std::uint32_t step,
                     std::uint32_t channels, std::int16_t* out);
void vertical_tail(const std::int16_t* const* rows, const std::int16_t* weights, std::uint32_t n, std::size_t from,
                   std::size_t count, std::uint8_t* out);
void yuv_tail(const std::uint8_t* luma, const std::uint8_t* chroma, std::uint32_t from, std::uint32_t n,
              const colour_values& colour, std::uint8_t* bgra);
void bgrx_tail(const std::uint8_t* bgrx, std::uint32_t from, std::uint32_t n, std::uint8_t* bgra);
void reverse_tail(const std::uint8_t* bgra, std::uint32_t from, std::uint32_t n, std::uint8_t* out);
void turn_tail(const std::uint8_t* const* rows, std::uint32_t from, std::uint32_t width, std::uint8_t* out,
               std::ptrdiff_t step, bool reversed);

#if defined(__x86_64__) || defined(_M_X64)
extern const picture_kernels sse2_kernels;
extern const picture_kernels avx2_kernels;
#endif

}  // namespace vortaline::picture
