/*
 * Resampling runs in two passes through one caller-owned scratch block. The first shrinks or
 * stretches the source rows sideways into 16-bit values, and the second blends those stored rows
 * into output rows through 32-bit sums. The vertical filter's source length decides how many rows
 * are read, so both filters must match the source.
 */
#include "media/picture/resample_plane.h"

#include <cstring>

namespace vortaline::picture {

std::size_t resample_scratch_bytes(std::uint32_t source_rows, std::uint32_t destination_width, std::uint32_t channels) {
  // Two bytes per stored value plus four per accumulator; the 16 spare bytes cover the rounding of
  // up to 3.
  return (static_cast<std::size_t>(source_rows) * 2 + 4) * destination_width * channels + 16;
}

void resample_plane(const resample_filter& horizontal, const resample_filter& vertical, const std::uint8_t* source,
                    std::ptrdiff_t pitch, std::uint32_t step, std::uint32_t channels, std::uint8_t* scratch,
                    std::uint8_t* destination) {
  std::uint32_t rows = vertical.source_length;
  std::size_t values = static_cast<std::size_t>(horizontal.destination_length) * channels;
  auto* stored = reinterpret_cast<std::int16_t*>(scratch);
  // The accumulators follow on a 4-byte boundary (the scratch size leaves room for it).
  std::size_t stored_bytes = (static_cast<std::size_t>(rows) * values * 2 + 3) & ~static_cast<std::size_t>(3);
  // The offset is rounded, not the address, so `scratch` itself must start on a 4-byte boundary.
  auto* accumulators = reinterpret_cast<std::int32_t*>(scratch + stored_bytes);

  for (std::uint32_t r = 0; r < rows; ++r) {
    // The signed product lets a negative pitch step backwards from row 0.
    const std::uint8_t* row = source + static_cast<std::ptrdiff_t>(r) * pitch;
    std::int16_t* out = stored + static_cast<std::size_t>(r) * values;
    for (std::uint32_t x = 0; x < horizontal.destination_length; ++x) {
      for (std::uint32_t c = 0; c < channels; ++c) out[x * channels + c] = horizontal_value(horizontal, x, row, step, c);
    }
  }

  for (std::uint32_t y = 0; y < vertical.destination_length; ++y) {
    std::memset(accumulators, 0, values * sizeof(std::int32_t));
    const std::int16_t* w = vertical.weights_at(y);
    for (std::uint32_t t = 0, n = vertical.counts()[y]; t < n; ++t) {
      const std::int16_t* in = stored + static_cast<std::size_t>(vertical.firsts()[y] + t) * values;
      for (std::size_t v = 0; v < values; ++v) accumulators[v] += w[t] * in[v];
    }
    std::uint8_t* out = destination + static_cast<std::size_t>(y) * values;
    for (std::size_t v = 0; v < values; ++v) out[v] = vertical_byte(accumulators[v]);
  }
}

}  // namespace vortaline::picture
