/*
 * Chooses a table of row kernels at run time and holds the scalar loops that finish each row. A
 * request for the automatic path goes through fastest_path and comes back to kernels_for with a
 * concrete path. Each tail takes the index where a vector loop stopped and runs to the end of the
 * row, with pointers still at the row's start. A tail that starts at the end does nothing.
 */
#include "media/picture/picture_kernels.h"

#include <cstring>

#include "media/picture/resample_plane.h"

namespace vortaline::picture {

namespace {
// The answer is held in a function-local static, so the processor is asked once and concurrent
// first callers are safe.
bool has_avx2() {
#if defined(__x86_64__) || defined(_M_X64)
  static const bool present = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return present;
#else
  return false;
#endif
}
}  // namespace

// Recurses at most once, because fastest_path does not return automatic. Callers must check for
// null, also when they name avx2 themselves.
const picture_kernels* kernels_for(picture_path path) {
#if defined(__x86_64__) || defined(_M_X64)
  switch (path) {
    case picture_path::automatic: return kernels_for(fastest_path());
    case picture_path::sse2: return &sse2_kernels;
    case picture_path::avx2: return has_avx2() ? &avx2_kernels : nullptr;
    case picture_path::reference: return nullptr;
  }
#endif
  (void)path;
  return nullptr;
}

picture_path fastest_path() {
#if defined(__x86_64__) || defined(_M_X64)
  return has_avx2() ? picture_path::avx2 : picture_path::sse2;
#else
  return picture_path::reference;
#endif
}

// Copies pointers, not tables: the view holds the address of the filter, which must outlive it.
kernel_filter kernel_view(const resample_filter& filter) {
  kernel_filter k;
  k.firsts = filter.firsts();
  k.pairs = filter.packed.as<const std::int32_t>();
  k.pair_count = filter.pair_count;
  k.quads = filter.quads.as<const std::int16_t>();
  k.quad_count = filter.quad_count;
  k.vector_positions = filter.vector_positions;
  k.shuffle_taps_1 = filter.shuffle_taps_1;
  k.shuffle_chunks_1 = filter.shuffle_chunks_1;
  k.shuffle_positions_1 = filter.shuffle_positions_1;
  k.shuffle_1 = filter.shuffle_1.data();
  k.shuffle_positions_2 = filter.shuffle_positions_2;
  k.shuffle_2 = filter.shuffle_2.data();
  k.filter = &filter;
  return k;
}

// Writes at x × channels from the row's start, so out is not advanced to from.
void horizontal_tail(const std::uint8_t* row, const resample_filter& filter, std::uint32_t from, std::uint32_t step,
                     std::uint32_t channels, std::int16_t* out) {
  for (std::uint32_t x = from; x < filter.destination_length; ++x) {
    for (std::uint32_t c = 0; c < channels; ++c) {
      // The fourth byte of a four-byte pixel is not colour: it is neither read nor meaningful.
      out[x * channels + c] = (channels == 4 && c == 3) ? 0 : horizontal_value(filter, x, row, step, c);
    }
  }
}

void vertical_tail(const std::int16_t* const* rows, const std::int16_t* weights, std::uint32_t n, std::size_t from,
                   std::size_t count, std::uint8_t* out) {
  for (std::size_t v = from; v < count; ++v) {
    std::int32_t sum = 0;
    for (std::uint32_t t = 0; t < n; ++t) sum += weights[t] * rows[t][v];
    out[v] = vertical_byte(sum);
  }
}

void yuv_tail(const std::uint8_t* luma, const std::uint8_t* chroma, std::uint32_t from, std::uint32_t n,
              const colour_values& colour, std::uint8_t* bgra) {
  for (std::uint32_t x = from; x < n; ++x) {
    bgr_pixel p = yuv_to_bgr(colour, luma[x], chroma[2 * x], chroma[2 * x + 1]);
    bgra[4 * x] = p.b;
    bgra[4 * x + 1] = p.g;
    bgra[4 * x + 2] = p.r;
    bgra[4 * x + 3] = 255;
  }
}

void bgrx_tail(const std::uint8_t* bgrx, std::uint32_t from, std::uint32_t n, std::uint8_t* bgra) {
  for (std::uint32_t x = from; x < n; ++x) {
    std::memcpy(bgra + 4 * static_cast<std::size_t>(x), bgrx + 4 * static_cast<std::size_t>(x), 3);
    bgra[4 * static_cast<std::size_t>(x) + 3] = 255;
  }
}

// Pixel x lands at n - 1 - x: with n = 10 and from = 8, pixels 8 and 9 go to places 1 and 0.
void reverse_tail(const std::uint8_t* bgra, std::uint32_t from, std::uint32_t n, std::uint8_t* out) {
  for (std::uint32_t x = from; x < n; ++x) {
    std::memcpy(out + 4 * static_cast<std::size_t>(n - 1 - x), bgra + 4 * static_cast<std::size_t>(x), 4);
  }
}

void turn_tail(const std::uint8_t* const* rows, std::uint32_t from, std::uint32_t width, std::uint8_t* out,
               std::ptrdiff_t step, bool reversed) {
  for (std::uint32_t x = from; x < width; ++x) {
    // The index is made signed before the product, so a negative step walks backwards through the
    // output.
    std::uint8_t* dst = out + static_cast<std::ptrdiff_t>(x) * step;
    for (int t = 0; t < 4; ++t) std::memcpy(dst + 4 * (reversed ? 3 - t : t), rows[t] + 4 * static_cast<std::size_t>(x), 4);
  }
}

}  // namespace vortaline::picture
