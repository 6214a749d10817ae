// AVX2 row kernels, chosen at run time when the processor has AVX2. This file is compiled for
// AVX2: it calls only intrinsics and the out-of-line portable tails (see kernel_filter).
#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>

#include "media/picture/picture_kernels.h"

namespace vortaline::picture {
namespace {

// Adds half of 256 before the arithmetic shift by 8, which rounds to nearest: 384 becomes 512 >> 8
// = 2, and -384 becomes -256 >> 8 = -1.
inline __m256i finish_horizontal(__m256i sum) {
  return _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(128)), 8);
}

// Eight 32-bit sums in position order to eight 16-bit values.
inline void store_8(std::int16_t* out, __m256i sums) {
  __m256i v = finish_horizontal(sums);
  // Packing the two halves as 128-bit registers keeps position order; a 256-bit pack would work
  // lane by lane and need another permute. The pack saturates to the signed 16-bit range.
  __m128i packed = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
}

// Two 16-byte windows, one per 128-bit lane.
inline __m256i windows(const std::uint8_t* a, const std::uint8_t* b) {
  // The cast leaves the upper lane undefined, and the insert then fills it. Both loads are
  // unaligned and read 16 full bytes, so a window may be used only where that many bytes remain in
  // the row.
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
}

// One byte per pixel, from windows: each lane spreads its window into the 16-bit source values
// of its positions, two or four per position, and multiplies them by the weights.
std::uint32_t horizontal_1_windows(const std::uint8_t* row, const kernel_filter& filter, std::int16_t* out) {
  const std::int32_t chunks = filter.shuffle_chunks_1;
  const std::int32_t* f = filter.firsts;
  std::uint32_t x = 0;
  // Two source values per position: a lane serves four positions, so one window starts at the
  // first index of x and the other at that of x + 4. All four positions of a lane must find their
  // bytes within its 16.
  if (filter.shuffle_taps_1 == 2) {
    for (; x < filter.shuffle_positions_1; x += 8) {
      const __m256i mask = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(filter.shuffle_1 + x * 8));
      // One 32-bit entry holds a pair of weights, and a group of eight positions fills one
      // register per chunk. With x = 8 and chunks = 3 the offset is 24 entries, which is three
      // registers.
      const auto* w = reinterpret_cast<const __m256i*>(filter.pairs + static_cast<std::size_t>(x) * chunks);
      const std::uint8_t* a = row + f[x];
      const std::uint8_t* b = row + f[x + 4];
      __m256i sum = _mm256_setzero_si256();
      // The next two source bytes of every position lie two bytes further on, so the windows move
      // by 2 × c while the mask stays the same.
      for (std::int32_t c = 0; c < chunks; ++c) {
        __m256i v = _mm256_shuffle_epi8(windows(a + 2 * c, b + 2 * c), mask);
        sum = _mm256_add_epi32(sum, _mm256_madd_epi16(v, _mm256_loadu_si256(w + c)));
      }
      // Each multiply-add already yields one sum per position, in order, so no permute is needed
      // here.
      store_8(out + x, sum);
    }
    return x;
  }
  // Four source values per position: a lane now holds only two positions, so eight positions need
  // four windows and two masks. The loop takes whole groups of eight, and the count it returns is
  // where horizontal_1 goes on.
  for (; x < filter.shuffle_positions_1; x += 8) {
    const auto* masks = reinterpret_cast<const __m256i*>(filter.shuffle_1 + x * 8);
    const __m256i mask0 = _mm256_loadu_si256(masks), mask1 = _mm256_loadu_si256(masks + 1);
    // Four 16-bit weights for eight positions fill two registers per chunk. With x = 8 and chunks
    // = 2 the offset is 64 values, or four registers.
    const auto* w = reinterpret_cast<const __m256i*>(filter.quads + static_cast<std::size_t>(x) * 4 * chunks);
    const std::uint8_t *a = row + f[x], *b = row + f[x + 2], *c2 = row + f[x + 4], *d = row + f[x + 6];
    __m256i sum = _mm256_setzero_si256();
    for (std::int32_t c = 0; c < chunks; ++c) {
      __m256i lo = _mm256_madd_epi16(_mm256_shuffle_epi8(windows(a + 4 * c, b + 4 * c), mask0), _mm256_loadu_si256(w + 2 * c));
      __m256i hi = _mm256_madd_epi16(_mm256_shuffle_epi8(windows(c2 + 4 * c, d + 4 * c), mask1), _mm256_loadu_si256(w + 2 * c + 1));
      sum = _mm256_add_epi32(sum, _mm256_hadd_epi32(lo, hi));  // positions 0, 1, 4, 5 | 2, 3, 6, 7
    }
    // The horizontal add works within lanes and leaves the 64-bit parts as positions 0-1, 4-5,
    // 2-3, 6-7. Exchanging the two middle parts restores the order 0 to 7.
    store_8(out + x, _mm256_permute4x64_epi64(sum, _MM_SHUFFLE(3, 1, 2, 0)));
  }
  return x;
}

// One byte per pixel: the positions whose windows do not serve take four neighbouring source
// bytes per position by gather, eight positions at a time, each with its four weights.
void horizontal_1(const std::uint8_t* row, const kernel_filter& filter, std::int16_t* out) {
  const std::int32_t quads = filter.quad_count;
  const auto* base = reinterpret_cast<const int*>(row);
  // The gather loop goes on from the position the windows reached, so the two loops share x and
  // neither repeats the other's work.
  std::uint32_t x = horizontal_1_windows(row, filter, out);
  // Loads eight first indexes and eight sets of weights per round, so vector_positions has to end
  // on a whole group of eight. Each gather also reads four bytes per position, which must lie
  // inside the row.
  for (; x < filter.vector_positions; x += 8) {
    __m256i offsets = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(filter.firsts + x));
    const auto* w = reinterpret_cast<const __m256i*>(filter.quads + static_cast<std::size_t>(x) * 4 * quads);
    __m256i sum = _mm256_setzero_si256();
    for (std::int32_t q = 0; q < quads; ++q) {
      // Byte offsets: the gather scale is 1, so a position's four bytes start at its first index.
      __m256i bytes = _mm256_i32gather_epi32(base, offsets, 1);
      offsets = _mm256_add_epi32(offsets, _mm256_set1_epi32(4));
      // The lower 16 gathered bytes belong to positions 0 to 3 and the upper 16 to positions 4 to
      // 7. Their weights sit in two consecutive registers in the same order.
      __m256i lo = _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(bytes)), _mm256_loadu_si256(w + 2 * q));
      __m256i hi = _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(bytes, 1)), _mm256_loadu_si256(w + 2 * q + 1));
      // lanes: positions 0, 1, 4, 5 | 2, 3, 6, 7
      sum = _mm256_add_epi32(sum, _mm256_hadd_epi32(lo, hi));
    }
    store_8(out + x, _mm256_permute4x64_epi64(sum, _MM_SHUFFLE(3, 1, 2, 0)));
  }
  // Starts at x and not at vector_positions, so the row is still completed without a gap if the
  // windows went further than the gathers would.
  horizontal_tail(row, *filter.filter, x, 1, 1, out);
}

// Interleaved pairs (U, V): four bytes U, V, U, V per position and weight pair.
void horizontal_2(const std::uint8_t* row, const kernel_filter& filter, std::int16_t* out) {
  const std::int32_t pairs = filter.pair_count;
  const auto* base = reinterpret_cast<const int*>(row);
  // A register of weights holds one pair for each of eight positions. These index lists repeat
  // every pair twice, once for U and once for V, and split the eight positions between two
  // registers of sums.
  const __m256i first_half = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
  const __m256i second_half = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
  const std::int32_t* f = filter.firsts;
  std::uint32_t x = 0;
  // Windows: two positions per lane.
  for (; x < filter.shuffle_positions_2; x += 8) {
    const auto* masks = reinterpret_cast<const __m256i*>(filter.shuffle_2 + x * 8);
    const __m256i mask0 = _mm256_loadu_si256(masks), mask1 = _mm256_loadu_si256(masks + 1);
    const auto* w = reinterpret_cast<const __m256i*>(filter.pairs + static_cast<std::size_t>(x) * pairs);
    // The first indexes count U, V pairs, so they are doubled to get bytes. Widening before the
    // product keeps the offset in pointer-sized arithmetic.
    const std::uint8_t* a = row + 2 * static_cast<std::ptrdiff_t>(f[x]);
    const std::uint8_t* b = row + 2 * static_cast<std::ptrdiff_t>(f[x + 2]);
    const std::uint8_t* c = row + 2 * static_cast<std::ptrdiff_t>(f[x + 4]);
    const std::uint8_t* d = row + 2 * static_cast<std::ptrdiff_t>(f[x + 6]);
    __m256i lo_sum = _mm256_setzero_si256(), hi_sum = lo_sum;
    for (std::int32_t q = 0; q < pairs; ++q) {
      __m256i weights = _mm256_loadu_si256(w + q);
      // The mask must deliver U, U, V, V for each position, because the multiply-add joins
      // neighbouring values. One weight pair covers two source pixels, hence the advance of four
      // bytes per q.
      __m256i lo = _mm256_shuffle_epi8(windows(a + 4 * q, b + 4 * q), mask0);
      __m256i hi = _mm256_shuffle_epi8(windows(c + 4 * q, d + 4 * q), mask1);
      lo_sum = _mm256_add_epi32(lo_sum, _mm256_madd_epi16(lo, _mm256_permutevar8x32_epi32(weights, first_half)));
      hi_sum = _mm256_add_epi32(hi_sum, _mm256_madd_epi16(hi, _mm256_permutevar8x32_epi32(weights, second_half)));
    }
    store_8(out + 2 * x, lo_sum);
    store_8(out + 2 * x + 8, hi_sum);
  }
  // Gathers for the rest.
  for (; x < filter.vector_positions; x += 8) {
    __m256i offsets = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(filter.firsts + x));
    // Doubling turns pixel indexes into byte offsets for a gather of scale 1. The later advance by
    // 4 then moves on by two U, V pairs.
    offsets = _mm256_add_epi32(offsets, offsets);
    const auto* w = reinterpret_cast<const __m256i*>(filter.pairs + static_cast<std::size_t>(x) * pairs);
    __m256i lo_sum = _mm256_setzero_si256(), hi_sum = lo_sum;
    for (std::int32_t q = 0; q < pairs; ++q) {
      __m256i bytes = _mm256_i32gather_epi32(base, offsets, 1);
      offsets = _mm256_add_epi32(offsets, _mm256_set1_epi32(4));
      __m256i weights = _mm256_loadu_si256(w + q);
      // U, V, U, V → U, U, V, V in every four values.
      __m256i lo = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(bytes));
      __m256i hi = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(bytes, 1));
      // Without this reordering the multiply-add would mix U with V. U0 V0 U1 V1 becomes U0 U1 V0
      // V1, so the sums are U0 × w0 + U1 × w1 and V0 × w0 + V1 × w1.
      lo = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(lo, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0));
      hi = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(hi, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0));
      lo_sum = _mm256_add_epi32(lo_sum, _mm256_madd_epi16(lo, _mm256_permutevar8x32_epi32(weights, first_half)));
      hi_sum = _mm256_add_epi32(hi_sum, _mm256_madd_epi16(hi, _mm256_permutevar8x32_epi32(weights, second_half)));
    }
    // lo_sum: U, V of positions 0 … 3; hi_sum: of positions 4 … 7.
    store_8(out + 2 * x, lo_sum);
    store_8(out + 2 * x + 8, hi_sum);
  }
  horizontal_tail(row, *filter.filter, x, 2, 2, out);
}

// Four-byte pixels: two positions per register, two source pixels per weight pair.
void horizontal_4(const std::uint8_t* row, const kernel_filter& filter, std::int16_t* out) {
  const std::int32_t pairs = filter.pair_count;
  for (std::uint32_t x = 0; x < filter.vector_positions; x += 8) {
    const auto* w = reinterpret_cast<const __m256i*>(filter.pairs + static_cast<std::size_t>(x) * pairs);
    // Takes the eight positions two at a time, since one position's four channel sums fill a whole
    // lane. The weights of all eight stay in one register per q.
    for (int k = 0; k < 8; k += 2) {
      const std::uint8_t* a = row + 4 * static_cast<std::ptrdiff_t>(filter.firsts[x + k]);
      const std::uint8_t* b = row + 4 * static_cast<std::ptrdiff_t>(filter.firsts[x + k + 1]);
      // Repeats one position's weight pair for its four channels. For k = 2 the list is 2, 2, 2,
      // 2, 3, 3, 3, 3: lane 0 gets the pair of x + 2 and lane 1 that of x + 3.
      const __m256i pick = _mm256_setr_epi32(k, k, k, k, k + 1, k + 1, k + 1, k + 1);
      __m256i sum = _mm256_setzero_si256();
      for (std::int32_t q = 0; q < pairs; ++q) {
        // Loads just eight bytes, the two source pixels of this weight pair, so nothing beyond the
        // filter's own span is read.
        __m128i pa = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + 8 * q));
        __m128i pb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + 8 * q));
        // B0 G0 R0 X0 B1 G1 R1 X1 → B0 B1 G0 G1 R0 R1 X0 X1, one position per lane.
        __m256i v = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(pa, pb));
        // The byte shift works per lane and brings the second pixel down beside the first; the
        // unpack then sets equal channels next to each other for the multiply-add.
        v = _mm256_unpacklo_epi16(v, _mm256_srli_si256(v, 8));
        sum = _mm256_add_epi32(sum, _mm256_madd_epi16(v, _mm256_permutevar8x32_epi32(_mm256_loadu_si256(w + q), pick)));
      }
      store_8(out + 4 * (x + k), sum);
    }
  }
  // The fourth value of a pixel is a filtered X in the vector loop but 0 in this tail, so callers
  // must not compare or use it.
  horizontal_tail(row, *filter.filter, filter.vector_positions, 4, 4, out);
}

// 524288 is half of 2^20, so the shift by 20 rounds to nearest: 1572864, which is 1.5 × 2^20,
// gives 2. Limiting to a byte is left to the packs in vertical.
inline __m256i finish_vertical(__m256i sum) {
  return _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(524288)), 20);
}

// Works down columns, 32 at a time, and takes the rows in pairs: interleaving two rows lets one
// multiply-add weigh and join both. The sums stay 32 bits wide until every row is in, so rounding
// happens once.
void vertical(const std::int16_t* const* rows, const std::int16_t* weights, std::uint32_t n, std::size_t count,
              std::uint8_t* out) {
  const __m256i zero = _mm256_setzero_si256();
  std::size_t v = 0;
  for (; v + 32 <= count; v += 32) {
    __m256i a0 = zero, a1 = zero, a2 = zero, a3 = zero;
    for (std::uint32_t t = 0; t < n; t += 2) {
      const auto* ra = reinterpret_cast<const __m256i*>(rows[t] + v);
      __m256i x0 = _mm256_loadu_si256(ra), x1 = _mm256_loadu_si256(ra + 1);
      __m256i y0 = zero, y1 = zero;
      std::int32_t wb = 0;
      // With an odd number of rows the last one is paired with zeros and a zero weight, so rows[n]
      // and weights[n] are not touched.
      if (t + 1 < n) {
        const auto* rb = reinterpret_cast<const __m256i*>(rows[t + 1] + v);
        y0 = _mm256_loadu_si256(rb);
        y1 = _mm256_loadu_si256(rb + 1);
        wb = weights[t + 1];
      }
      // Puts the first row's weight in the low half and the second's in the high half, matching
      // the interleave. The cast to 16 unsigned bits stops a negative first weight from
      // overwriting the second: -1 and 2 give 0x0002FFFF.
      __m256i w = _mm256_set1_epi32(static_cast<std::uint16_t>(weights[t]) | (static_cast<std::uint32_t>(wb) << 16));
      a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(_mm256_unpacklo_epi16(x0, y0), w));
      a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(_mm256_unpackhi_epi16(x0, y0), w));
      a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(_mm256_unpacklo_epi16(x1, y1), w));
      a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(_mm256_unpackhi_epi16(x1, y1), w));
    }
    // unpack and pack both work within 128-bit lanes, so the order comes back by itself; the two
    // 16-value halves then interleave by lane once more.
    __m256i lo = _mm256_packs_epi32(finish_vertical(a0), finish_vertical(a1));
    __m256i hi = _mm256_packs_epi32(finish_vertical(a2), finish_vertical(a3));
    // The first pack saturates to 16 bits and the second to 0 to 255, which together clamp the
    // rounded sum to a byte. The permute exchanges columns 16-23 with 8-15, which the lane-wise
    // pack left in the wrong order.
    __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), _MM_SHUFFLE(3, 1, 2, 0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + v), bytes);
  }
  vertical_tail(rows, weights, n, v, count, out);
}

// The order of a and b must follow the order in which the caller interleaves its values. Both
// casts keep a negative number inside its own half: -2 and 3 give 0x0003FFFE.
inline __m256i pair_constant(std::int32_t a, std::int32_t b) {
  return _mm256_set1_epi32(static_cast<std::uint16_t>(a) | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(b)) << 16));
}

// Computes (a × ka + b × kb + 32768) >> 16 for sixteen pixels. With a = 100, b = -50 and weights
// 20000 and 10000 the sum is 1500000, which rounds to 23. Unpack and pack undo each other's lane
// order, so the results line up with the inputs.
inline __m256i low_part(__m256i a, __m256i b, __m256i k) {
  const __m256i round = _mm256_set1_epi32(32768);
  __m256i lo = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), k), round), 16);
  __m256i hi = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), k), round), 16);
  return _mm256_packs_epi32(lo, hi);
}

// A multiply-add joins only two products, so the third value is paired with zero. All three are
// added before the one rounding; rounding them apart could shift the result by one and break
// equality with the reference bytes.
inline __m256i low_part3(__m256i a, __m256i b, __m256i k, __m256i c, __m256i kc) {
  const __m256i round = _mm256_set1_epi32(32768);
  const __m256i zero = _mm256_setzero_si256();
  __m256i lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), k),
                                _mm256_madd_epi16(_mm256_unpacklo_epi16(c, zero), kc));
  __m256i hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), k),
                                _mm256_madd_epi16(_mm256_unpackhi_epi16(c, zero), kc));
  lo = _mm256_srai_epi32(_mm256_add_epi32(lo, round), 16);
  hi = _mm256_srai_epi32(_mm256_add_epi32(hi, round), 16);
  return _mm256_packs_epi32(lo, hi);
}

// Each coefficient acts as high × 65536 + low. The high product needs no shift and is added as a
// whole number, while the low products are summed, rounded and shifted by 16. With high 1, low
// 16384 and a value of 100, that is 100 + 25 = 125. This keeps the work in 16-bit lanes.
void yuv_row(const std::uint8_t* luma, const std::uint8_t* chroma, std::uint32_t n, const yuv_split& s,
             const colour_values& colour, std::uint8_t* bgra) {
  const __m256i y_offset = _mm256_set1_epi16(static_cast<std::int16_t>(colour.y_offset));
  const __m256i bias = _mm256_set1_epi16(128);
  const __m256i low_byte = _mm256_set1_epi16(0xFF);
  const __m256i alpha = _mm256_set1_epi16(static_cast<std::int16_t>(0xFF00));
  const __m256i byte_max = _mm256_set1_epi16(255);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i yh = _mm256_set1_epi16(static_cast<std::int16_t>(s.y.high));
  const __m256i bh = _mm256_set1_epi16(static_cast<std::int16_t>(s.b_u.high));
  const __m256i gu = _mm256_set1_epi16(static_cast<std::int16_t>(s.g_u.high));
  const __m256i gv = _mm256_set1_epi16(static_cast<std::int16_t>(s.g_v.high));
  const __m256i rh = _mm256_set1_epi16(static_cast<std::int16_t>(s.r_v.high));
  const __m256i kb = pair_constant(s.y.low, s.b_u.low);
  const __m256i kg = pair_constant(s.y.low, s.g_u.low);
  // The second weight is 0 because low_part3 interleaves V with zeros.
  const __m256i kgv = pair_constant(s.g_v.low, 0);
  const __m256i kr = pair_constant(s.y.low, s.r_v.low);
  std::uint32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    __m256i y = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + x))), y_offset);
    // Read as little-endian 16-bit values, each pair has U in the low byte and V in the high byte.
    // A mask and a shift therefore separate them without a shuffle, and both come out unsigned
    // before the bias of 128 is taken off.
    __m256i uv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chroma + 2 * static_cast<std::size_t>(x)));
    __m256i u = _mm256_sub_epi16(_mm256_and_si256(uv, low_byte), bias);
    __m256i v = _mm256_sub_epi16(_mm256_srli_epi16(uv, 8), bias);
    // The luma product is the same for all three colours, so it is computed once.
    __m256i yy = _mm256_mullo_epi16(y, yh);
    __m256i b = _mm256_add_epi16(_mm256_add_epi16(yy, _mm256_mullo_epi16(u, bh)), low_part(y, u, kb));
    __m256i g = _mm256_add_epi16(_mm256_add_epi16(yy, _mm256_add_epi16(_mm256_mullo_epi16(u, gu), _mm256_mullo_epi16(v, gv))),
                                 low_part3(y, u, kg, v, kgv));
    __m256i r = _mm256_add_epi16(_mm256_add_epi16(yy, _mm256_mullo_epi16(v, rh)), low_part(y, v, kr));
    // Clamping has to come before the bytes are joined: a negative or larger value would spill
    // into the neighbouring channel in the shift and the or below.
    b = _mm256_max_epi16(_mm256_min_epi16(b, byte_max), zero);
    g = _mm256_max_epi16(_mm256_min_epi16(g, byte_max), zero);
    r = _mm256_max_epi16(_mm256_min_epi16(r, byte_max), zero);
    __m256i bg = _mm256_or_si256(b, _mm256_slli_epi16(g, 8));
    __m256i ra = _mm256_or_si256(r, alpha);
    __m256i p0 = _mm256_unpacklo_epi16(bg, ra);  // pixels 0-3 | 8-11
    __m256i p1 = _mm256_unpackhi_epi16(bg, ra);  // pixels 4-7 | 12-15
    auto* o = reinterpret_cast<__m256i*>(bgra + 4 * static_cast<std::size_t>(x));
    // The unpacks left pixels 0-3 and 8-11 in one register and 4-7 and 12-15 in the other.
    // Selector 0x20 joins the two lower lanes into pixels 0-7, and 0x31 the upper lanes into 8-15.
    _mm256_storeu_si256(o, _mm256_permute2x128_si256(p0, p1, 0x20));
    _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(p0, p1, 0x31));
  }
  yuv_tail(luma, chroma, x, n, colour, bgra);
}

void bgrx_row(const std::uint8_t* bgrx, std::uint32_t n, std::uint8_t* bgra) {
  // In little-endian order the top byte of a 32-bit pixel is its fourth in memory, so the or sets
  // X to 255 whatever it held and leaves B, G, R alone.
  const __m256i alpha = _mm256_set1_epi32(static_cast<std::int32_t>(0xFF000000u));
  std::uint32_t x = 0;
  for (; x + 32 <= n; x += 32) {
    const auto* in = reinterpret_cast<const __m256i*>(bgrx + 4 * static_cast<std::size_t>(x));
    auto* o = reinterpret_cast<__m256i*>(bgra + 4 * static_cast<std::size_t>(x));
    __m256i a = _mm256_loadu_si256(in), b = _mm256_loadu_si256(in + 1);
    __m256i c = _mm256_loadu_si256(in + 2), d = _mm256_loadu_si256(in + 3);
    _mm256_storeu_si256(o, _mm256_or_si256(a, alpha));
    _mm256_storeu_si256(o + 1, _mm256_or_si256(b, alpha));
    _mm256_storeu_si256(o + 2, _mm256_or_si256(c, alpha));
    _mm256_storeu_si256(o + 3, _mm256_or_si256(d, alpha));
  }
  // Takes what the 32-pixel rounds left in single registers, so at most seven pixels reach the
  // scalar tail.
  for (; x + 8 <= n; x += 8) {
    const auto* in = reinterpret_cast<const __m256i*>(bgrx + 4 * static_cast<std::size_t>(x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bgra + 4 * static_cast<std::size_t>(x)), _mm256_or_si256(_mm256_loadu_si256(in), alpha));
  }
  bgrx_tail(bgrx, x, n, bgra);
}

void reverse_row(const std::uint8_t* bgra, std::uint32_t n, std::uint8_t* out) {
  // This permute crosses lanes, so a single one reverses all eight pixels.
  const __m256i backwards = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  std::uint32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bgra + 4 * static_cast<std::size_t>(x)));
    // Blocks fill the output from its end. For n = 20, pixels 0-7 go to places 12-19 and 8-15 to
    // 4-11, and the tail puts 16-19 into 3-0. The output must not overlap the input, since early
    // writes land where later pixels would still be read.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * static_cast<std::size_t>(n - x - 8)),
                        _mm256_permutevar8x32_epi32(v, backwards));
  }
  reverse_tail(bgra, x, n, out);
}

void turn_rows(const std::uint8_t* const* rows, std::uint32_t width, std::uint8_t* out, std::ptrdiff_t step, bool reversed) {
  std::uint32_t x = 0;
  // The reversal is settled once by choosing the row pointers, which keeps the loop free of a
  // branch.
  const std::uint8_t* r0 = rows[reversed ? 3 : 0];
  const std::uint8_t* r1 = rows[reversed ? 2 : 1];
  const std::uint8_t* r2 = rows[reversed ? 1 : 2];
  const std::uint8_t* r3 = rows[reversed ? 0 : 3];
  for (; x + 8 <= width; x += 8) {
    std::size_t at = 4 * static_cast<std::size_t>(x);
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0 + at));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1 + at));
    __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r2 + at));
    __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r3 + at));
    // First half of a 4 × 4 transpose in each lane: ab_lo holds a0 b0 a1 b1 in lane 0. The 64-bit
    // unpacks then append the matching pixels of c and d to give one column per lane.
    __m256i ab_lo = _mm256_unpacklo_epi32(a, b), cd_lo = _mm256_unpacklo_epi32(c, d);
    __m256i ab_hi = _mm256_unpackhi_epi32(a, b), cd_hi = _mm256_unpackhi_epi32(c, d);
    // Each lane holds the four output pixels of columns x + 0 … 3 (lane 0) and x + 4 … 7 (lane 1).
    __m256i c0 = _mm256_unpacklo_epi64(ab_lo, cd_lo), c1 = _mm256_unpackhi_epi64(ab_lo, cd_lo);
    __m256i c2 = _mm256_unpacklo_epi64(ab_hi, cd_hi), c3 = _mm256_unpackhi_epi64(ab_hi, cd_hi);
    // The product is signed, so step may be negative. Every column writes 16 bytes, so steps
    // shorter than that in either direction would make columns overwrite each other.
    std::uint8_t* dst = out + static_cast<std::ptrdiff_t>(x) * step;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(c0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + step), _mm256_castsi256_si128(c1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * step), _mm256_castsi256_si128(c2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * step), _mm256_castsi256_si128(c3));
    // The upper lanes hold columns x + 4 to x + 7, so they are stored after the four lower lanes,
    // four steps further on.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * step), _mm256_extracti128_si256(c0, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 5 * step), _mm256_extracti128_si256(c1, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 6 * step), _mm256_extracti128_si256(c2, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 7 * step), _mm256_extracti128_si256(c3, 1));
  }
  // Gets the rows in their given order together with the flag, because the tail does its own
  // reversal; passing r0 to r3 here would reverse twice.
  turn_tail(rows, x, width, out, step, reversed);
}

}  // namespace

// Entries are matched to the fields by order alone. The three horizontal kernels share one
// signature, so exchanging them would compile and give wrong pictures.
const picture_kernels avx2_kernels = {horizontal_1, horizontal_2, horizontal_4, vertical,
                                      yuv_row,      bgrx_row,     reverse_row,  turn_rows};

}  // namespace vortaline::picture
#endif
