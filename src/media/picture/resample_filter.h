#pragma once
#include <cstdint>

#include "media/picture/growable_buffer.h"

namespace vortaline::picture {

// One axis of a separable resampling: for every destination position the first source index and
// a run of weights in units of 1/16384 that add up to exactly 16384.
struct resample_filter {
  static constexpr std::uint32_t max_length = 65536;
  static constexpr std::int32_t unit = 16384;
  // Destination positions are handed to the vector kernels in groups of this many.
  static constexpr std::uint32_t group = 8;

  std::uint32_t source_length = 0;       // 0: not built
  std::uint32_t destination_length = 0;
  double offset = 0;
  std::int32_t taps = 0;                 // room for weights per position
  growable_buffer first;                 // int32 per position
  growable_buffer count;                 // uint32 per position: weights used
  growable_buffer weights;               // int16, `taps` per position
  growable_buffer work;                  // one position's weights in doubles while building

  // For the vector kernels. Every position's weights padded with zeros to 2 × pair_count; for
  // each group of positions and each pair p, `group` × {weight 2p, weight 2p + 1}.
  std::int32_t pair_count = 0;
  growable_buffer packed;
  // The same weights by fours: for each group and each quad q, `group` × {weights 4q … 4q + 3}.
  std::int32_t quad_count = 0;
  growable_buffer quads;
  // Leading positions (a multiple of `group`) whose padded run, with two more source samples,
  // stays inside the source: the vector kernels read that far (a run padded by fours never
  // reaches further); the rest is done one by one.
  std::uint32_t vector_positions = 0;
  bool identity = false;  // every destination position is its own source position, weight 16384
  bool area_only = false;  // built by build_area_filter

  // Byte shuffles for kernels that read one 16-byte window per 128-bit lane and spread it into
  // 16-bit source values, for one-byte pixels (`_1`) and for interleaved pairs (`_2`). A lane
  // serves 8 / shuffle_taps_1 positions (one-byte) or 2 positions (pairs); 64 bytes of shuffle
  // per group of positions. shuffle_positions_* leading positions (a multiple of `group`) have
  // windows that hold all their source values and stay inside the source.
  std::int32_t shuffle_taps_1 = 0;    // 2 or 4 weights per window
  std::int32_t shuffle_chunks_1 = 0;  // windows per position
  std::uint32_t shuffle_positions_1 = 0;
  growable_buffer shuffle_1;
  std::uint32_t shuffle_positions_2 = 0;  // windows per position: pair_count
  growable_buffer shuffle_2;

  const std::int32_t* firsts() const { return first.as<const std::int32_t>(); }
  const std::uint32_t* counts() const { return count.as<const std::uint32_t>(); }
  const std::int16_t* weights_at(std::uint32_t position) const {
    return weights.as<const std::int16_t>() + static_cast<std::size_t>(position) * taps;
  }
  const std::int32_t* packed_group(std::uint32_t group_index) const {
    return packed.as<const std::int32_t>() + static_cast<std::size_t>(group_index) * pair_count * group;
  }
};

// Builds `filter` for source_length → destination_length with the given start offset (in
// source samples). Reductions of 2× or more average areas; anything else interpolates linearly.
// A filter already built for the same lengths and offset is kept as it is. Returns 0, or −1 for
// a length outside 1 … 65536 or a failed allocation (the filter is then cleared).
int build_filter(resample_filter& filter, std::uint32_t source_length, std::uint32_t destination_length, double offset);

// The same for a reduction that averages areas at any ratio (Fant's reduction of still pictures):
// every destination position weighs the source samples by how much of each its area covers.
// `destination_length` must not exceed `source_length`.
int build_area_filter(resample_filter& filter, std::uint32_t source_length, std::uint32_t destination_length);

}  // namespace vortaline::picture
