/*
 * Works out, for one axis of a resize, which source samples each destination position reads and
 * with what weights, then lays those weights out again for vector kernels. build keeps a filter
 * whose parameters match; otherwise it clears it and runs raw_weights and fixed_weights for each
 * position. pack_for_vectors then regroups the weights, and prepare_shuffles, which needs the pair
 * and quad counts found there, makes the byte masks. A source_length of 0 marks a filter as not
 * built, so after a failure the next call starts afresh.
 */
#include "media/picture/resample_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vortaline::picture {
namespace {

// The growable buffers are not touched; with source_length at 0 their old contents can't be
// mistaken for a finished filter.
void clear(resample_filter& filter) {
  filter.source_length = 0;
  filter.destination_length = 0;
  filter.offset = 0;
  filter.taps = 0;
  filter.pair_count = 0;
  filter.quad_count = 0;
  filter.vector_positions = 0;
  filter.identity = false;
  filter.area_only = false;
  filter.shuffle_taps_1 = 0;
  filter.shuffle_chunks_1 = 0;
  filter.shuffle_positions_1 = 0;
  filter.shuffle_positions_2 = 0;
}

constexpr std::uint8_t zero_byte = 0x80;  // a shuffle index that gives 0
constexpr std::size_t shuffle_group_bytes = 64;

// One-byte pixels: lane l of the group starts its window at the first index of its first
// position; each of its positions takes `taps` consecutive bytes from its own first index.
std::uint32_t shuffles_1(const resample_filter& f, std::uint8_t* masks) {
  const int taps = f.shuffle_taps_1;
  const int per_lane = 8 / taps;
  // The last window starts taps * (chunks - 1) bytes after the first and spans 16 bytes: 4 taps
  // and 3 chunks reach 24 bytes.
  const std::int64_t reach = static_cast<std::int64_t>(taps) * (f.shuffle_chunks_1 - 1) + 16;
  std::uint32_t groups = f.destination_length / resample_filter::group;
  for (std::uint32_t g = 0; g < groups; ++g) {
    std::uint8_t* m = masks + g * shuffle_group_bytes;
    for (int lane = 0; lane < 8 / per_lane; ++lane) {
      std::uint32_t base = g * resample_filter::group + lane * per_lane;
      std::int64_t start = f.firsts()[base];
      if (start + reach > f.source_length) return g * resample_filter::group;
      for (int j = 0; j < per_lane; ++j) {
        std::int64_t d = f.firsts()[base + j] - start;
        // All the taps of a position must lie in the lane's one 16-byte window. The first group
        // that fails ends the run, so the count returned covers leading groups only.
        if (d < 0 || d + taps - 1 > 15) return g * resample_filter::group;
        for (int t = 0; t < taps; ++t) {
          // The index goes in the low byte of a 16-bit slot and the zero in the high byte. With 4
          // taps, j = 1, t = 2 and d = 3, byte 12 of the lane selects source byte 5 and byte 13
          // gives 0.
          m[lane * 16 + 2 * (j * taps + t)] = static_cast<std::uint8_t>(d + t);
          m[lane * 16 + 2 * (j * taps + t) + 1] = zero_byte;
        }
      }
    }
  }
  return groups * resample_filter::group;
}

// Interleaved pairs: two positions per lane, two weights per window; each position's four
// bytes U, V, U, V become the 16-bit values U, U, V, V.
std::uint32_t shuffles_2(const resample_filter& f, std::uint8_t* masks) {
  const std::int64_t reach = 4 * static_cast<std::int64_t>(f.pair_count - 1) + 16;
  std::uint32_t groups = f.destination_length / resample_filter::group;
  for (std::uint32_t g = 0; g < groups; ++g) {
    std::uint8_t* m = masks + g * shuffle_group_bytes;
    for (int lane = 0; lane < 4; ++lane) {
      std::uint32_t base = g * resample_filter::group + lane * 2;
      // Indices and lengths count pairs, so they are doubled to get bytes.
      std::int64_t start = 2 * static_cast<std::int64_t>(f.firsts()[base]);
      if (start + reach > 2 * static_cast<std::int64_t>(f.source_length)) return g * resample_filter::group;
      for (int j = 0; j < 2; ++j) {
        std::int64_t d = 2 * static_cast<std::int64_t>(f.firsts()[base + j]) - start;
        if (d < 0 || d + 3 > 15) return g * resample_filter::group;
        const int order[4] = {0, 2, 1, 3};
        for (int k = 0; k < 4; ++k) {
          // First indices 10 and 12 give start 20 and, for the second position, d = 4: its slots
          // select bytes 4, 6, 5, 7.
          m[lane * 16 + 2 * (j * 4 + k)] = static_cast<std::uint8_t>(d + order[k]);
          m[lane * 16 + 2 * (j * 4 + k) + 1] = zero_byte;
        }
      }
    }
  }
  return groups * resample_filter::group;
}

bool prepare_shuffles(resample_filter& f) {
  std::uint32_t groups = f.destination_length / resample_filter::group;
  // The extra group keeps the request above zero when there are fewer than 8 positions.
  std::size_t bytes = static_cast<std::size_t>(groups) * shuffle_group_bytes + shuffle_group_bytes;
  if (!f.shuffle_1.reserve(bytes) || !f.shuffle_2.reserve(bytes)) return false;
  f.shuffle_taps_1 = f.pair_count <= 1 ? 2 : 4;
  f.shuffle_chunks_1 = f.shuffle_taps_1 == 2 ? f.pair_count : f.quad_count;
  f.shuffle_positions_1 = shuffles_1(f, f.shuffle_1.data());
  f.shuffle_positions_2 = shuffles_2(f, f.shuffle_2.data());
  return true;
}

// Source weights of one destination position, before normalisation. Returns how many.
int raw_weights(std::uint32_t i, double ratio, double offset, std::uint32_t s_len, int taps, bool area,
                std::int32_t& first_out, double* w) {
  double s = static_cast<double>(s_len);
  if (area) {
    double start = i * ratio + offset;
    double end = start + ratio;
    // An area running past the end is moved back whole, so it keeps its width as far as the source
    // allows.
    if (end > s) {
      start -= end - s;
      start = std::max(start, 0.0);
      end = s;
    }
    auto first = static_cast<std::int64_t>(std::floor(start));
    // The small subtraction keeps an area ending exactly on a sample boundary from taking in the
    // next sample. For 5 to 2, position 1 covers 2.5 to 5 and weighs samples 2, 3, 4 by 0.5, 1, 1.
    auto last = std::min(static_cast<std::int64_t>(std::floor(end - 0.000000001)), static_cast<std::int64_t>(s_len) - 1);
    first = std::min(first, last);
    int n = 0;
    for (std::int64_t k = first; k <= last && n < taps; ++k, ++n) {
      double lo = std::max(static_cast<double>(k), start);
      double hi = std::min(static_cast<double>(k + 1), end);
      w[n] = std::max(0.0, hi - lo);
    }
    first_out = static_cast<std::int32_t>(first);
    return n;
  }
  // Sample centres are aligned, and positions before the first centre are clamped to it. For 2 to
  // 4, position 1 gives r = 0.25 and weights 0.75 and 0.25; position 3 gives 1.25, which has no
  // right neighbour and takes sample 1 alone.
  double r = std::max(0.0, (i + 0.5) * ratio - 0.5 + offset);
  auto below = static_cast<std::int64_t>(std::floor(r));
  std::int64_t first = std::min(below, static_cast<std::int64_t>(s_len) - 1);
  double f = std::min(1.0, r - static_cast<double>(first));
  first_out = static_cast<std::int32_t>(first);
  if (below < static_cast<std::int64_t>(s_len) - 1) {
    w[0] = 1 - f;
    w[1] = f;
    return 2;
  }
  w[0] = 1;
  return 1;
}

// Weights in units of 1/16384 that add up to exactly 16384: each rounded half away from zero,
// the difference given to the largest (the first of equal ones).
void fixed_weights(const double* w, int n, std::int16_t* out) {
  double sum = 0;
  for (int t = 0; t < n; ++t) sum += w[t];
  std::int32_t total = 0;
  int largest = 0;
  for (int t = 0; t < n; ++t) {
    // The sum must not be 0, which build ensures. Three equal weights each round to 5461, total
    // 16383, and the first one becomes 5462.
    std::int32_t v = static_cast<std::int32_t>(std::lround(w[t] / sum * resample_filter::unit));
    out[t] = static_cast<std::int16_t>(v);
    total += v;
    if (out[t] > out[largest]) largest = t;
  }
  out[largest] = static_cast<std::int16_t>(out[largest] + (resample_filter::unit - total));
}

bool pack_for_vectors(resample_filter& filter) {
  std::uint32_t t_len = filter.destination_length;
  std::uint32_t widest = 0;
  for (std::uint32_t i = 0; i < t_len; ++i) widest = std::max(widest, filter.counts()[i]);
  filter.pair_count = static_cast<std::int32_t>((widest + 1) / 2);
  filter.quad_count = static_cast<std::int32_t>((widest + 3) / 4);
  std::uint32_t groups = (t_len + resample_filter::group - 1) / resample_filter::group;
  std::size_t bytes = static_cast<std::size_t>(groups) * filter.pair_count * resample_filter::group * 4;
  std::size_t quad_bytes = static_cast<std::size_t>(groups) * filter.quad_count * resample_filter::group * 8;
  if (!filter.packed.reserve(bytes) || !filter.quads.reserve(quad_bytes)) return false;
  // Slots past a position's count, and unused lanes of a partial last group, must weigh nothing.
  std::memset(filter.packed.data(), 0, bytes);
  std::memset(filter.quads.data(), 0, quad_bytes);
  auto* packed = filter.packed.as<std::int16_t>();
  auto* quads = filter.quads.as<std::int16_t>();
  std::uint32_t vector_positions = 0;
  bool prefix = true;
  bool identity = filter.source_length == t_len;
  for (std::uint32_t i = 0; i < t_len; ++i) {
    std::uint32_t n = filter.counts()[i];
    const std::int16_t* w = filter.weights_at(i);
    std::uint32_t g = i / resample_filter::group;
    std::uint32_t lane = i % resample_filter::group;
    for (std::uint32_t t = 0; t < n; ++t) {
      std::size_t pair = t / 2;
      // The order is group, pair, lane, then weight within the pair. With pair_count 3, weight 3
      // of position 10 has g = 1, pair = 1, lane = 2 and lands at ((3 + 1) * 8 + 2) * 2 + 1 = 69.
      packed[((static_cast<std::size_t>(g) * filter.pair_count + pair) * resample_filter::group + lane) * 2 + t % 2] = w[t];
      std::size_t quad = t / 4;
      quads[((static_cast<std::size_t>(g) * filter.quad_count + quad) * resample_filter::group + lane) * 4 + t % 4] = w[t];
    }
    auto reach = static_cast<std::int64_t>(filter.firsts()[i]) + 2 * filter.pair_count + 2;
    // Once one position reaches too far, later ones no longer count, even if they would fit.
    if (prefix && reach <= filter.source_length) {
      vector_positions = i + 1;
    } else {
      prefix = false;
    }
    // Equal lengths are not enough, since an offset can still shift or blend samples. Linear
    // filters also carry a second weight, which has to be 0.
    if (filter.firsts()[i] != static_cast<std::int32_t>(i) || w[0] != resample_filter::unit) identity = false;
    for (std::uint32_t t = 1; t < n && identity; ++t) identity = w[t] == 0;
  }
  filter.vector_positions = vector_positions - vector_positions % resample_filter::group;
  filter.identity = identity;
  return true;
}

}  // namespace

namespace {

int build(resample_filter& filter, std::uint32_t source_length, std::uint32_t destination_length, double offset,
          bool area_only) {
  // Every input that shapes the weights is compared; a new parameter must be added here or an
  // outdated filter would be kept.
  if (filter.source_length != 0 && filter.source_length == source_length &&
      filter.destination_length == destination_length && filter.offset == offset && filter.area_only == area_only) {
    return 0;
  }
  clear(filter);
  if (source_length < 1 || source_length > resample_filter::max_length || destination_length < 1 ||
      destination_length > resample_filter::max_length || (area_only && destination_length > source_length)) {
    return -1;
  }
  double ratio = static_cast<double>(source_length) / destination_length;
  bool area = area_only || ratio >= 2;
  // An area of width 2.5 can touch 4 samples, for instance 0.75 to 3.25; int(2.5) + 3 = 5 leaves
  // one to spare.
  int taps = area ? static_cast<int>(ratio) + 3 : 2;
  std::size_t positions = destination_length;
  if (!filter.first.reserve(positions * sizeof(std::int32_t)) ||
      !filter.count.reserve(positions * sizeof(std::uint32_t)) ||
      !filter.weights.reserve(positions * taps * sizeof(std::int16_t)) ||
      !filter.work.reserve(static_cast<std::size_t>(taps) * sizeof(double))) {
    return -1;
  }
  auto* w = filter.work.as<double>();
  auto* firsts = filter.first.as<std::int32_t>();
  auto* counts = filter.count.as<std::uint32_t>();
  auto* weights = filter.weights.as<std::int16_t>();
  std::memset(weights, 0, positions * taps * sizeof(std::int16_t));
  filter.taps = taps;
  for (std::uint32_t i = 0; i < destination_length; ++i) {
    std::int32_t first = 0;
    int n = raw_weights(i, ratio, offset, source_length, taps, area, first, w);
    double sum = 0;
    for (int t = 0; t < n; ++t) sum += w[t];
    // fixed_weights divides by the sum, so a position with practically no coverage takes its first
    // sample at full weight.
    if (sum <= 1e-12) {
      n = 1;
      w[0] = 1;
    }
    firsts[i] = first;
    counts[i] = static_cast<std::uint32_t>(n);
    fixed_weights(w, n, weights + static_cast<std::size_t>(i) * taps);
  }
  // The lengths must be set before packing, which reads them, and are cleared again if either step
  // fails.
  filter.source_length = source_length;
  filter.destination_length = destination_length;
  filter.offset = offset;
  filter.area_only = area_only;
  if (!pack_for_vectors(filter) || !prepare_shuffles(filter)) {
    clear(filter);
    return -1;
  }
  return 0;
}

}  // namespace

int build_filter(resample_filter& filter, std::uint32_t source_length, std::uint32_t destination_length, double offset) {
  return build(filter, source_length, destination_length, offset, false);
}

// For 3 to 2, position 0 covers 0 to 1.5 and gets weights 10923 and 5461, where build_filter would
// interpolate with 12288 and 4096.
int build_area_filter(resample_filter& filter, std::uint32_t source_length, std::uint32_t destination_length) {
  return build(filter, source_length, destination_length, 0, true);
}

}  // namespace vortaline::picture
