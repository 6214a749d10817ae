#pragma once
#include <cstddef>
#include <cstdint>

#include "media/picture/resample_filter.h"

namespace vortaline::picture {

// Scratch bytes resample_plane needs: the horizontal pass of every source row, 16-bit, then one
// 32-bit accumulator per destination column and channel.
std::size_t resample_scratch_bytes(std::uint32_t source_rows, std::uint32_t destination_width, std::uint32_t channels);

// Resamples a plane of interleaved channels: channel c of source pixel p of a row is at
// row + p × step + c, rows are `pitch` bytes apart (negative: upwards in memory). The horizontal
// pass keeps each value as byte × 64 in 16 bits; the vertical pass gives bytes. The destination
// is tightly packed: horizontal.destination_length × vertical.destination_length × channels.
void resample_plane(const resample_filter& horizontal, const resample_filter& vertical, const std::uint8_t* source,
                    std::ptrdiff_t pitch, std::uint32_t step, std::uint32_t channels, std::uint8_t* scratch,
                    std::uint8_t* destination);

// One value of the horizontal pass: channel `channel` of destination position `position`.
inline std::int16_t horizontal_value(const resample_filter& filter, std::uint32_t position, const std::uint8_t* row,
                                     std::uint32_t step, std::uint32_t channel) {
  const std::int16_t* w = filter.weights_at(position);
  const std::uint8_t* p = row + static_cast<std::size_t>(filter.firsts()[position]) * step + channel;
  std::int32_t sum = 0;
  for (std::uint32_t t = 0, n = filter.counts()[position]; t < n; ++t) sum += w[t] * p[static_cast<std::size_t>(t) * step];
  return static_cast<std::int16_t>((sum + 128) >> 8);
}

// The final byte of the vertical pass from its 32-bit sum.
inline std::uint8_t vertical_byte(std::int32_t sum) {
  std::int32_t v = (sum + 524288) >> 20;
  return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

}  // namespace vortaline::picture
