// SSE2 row kernels: the baseline of every x86-64 processor.
#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>

#include <cstring>

#include "media/picture/picture_kernels.h"

namespace vortaline::picture {
namespace {

// The copy avoids an unaligned or wrongly typed access and reads two bytes only. The result is
// zero-extended, as the 16-bit insert and the move into a register expect.
inline std::int32_t load_u16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Reads four bytes and clears the rest of the register, so it can be used right up to the end of a
// row.
inline __m128i load_u32(const std::uint8_t* p) {
  std::int32_t v;
  std::memcpy(&v, p, sizeof v);
  return _mm_cvtsi32_si128(v);
}

// The shift is arithmetic and rounds down, so the added 128 gives rounding to nearest for negative
// sums too: -300 becomes -172 >> 8 = -1.
inline __m128i finish_horizontal(__m128i sum) { return _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(128)), 8); }

// Four neighbouring source bytes for each of four positions, times their four weights each, to
// the four sums.
inline __m128i quads_4(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c, const std::uint8_t* d,
                       const __m128i* weights) {
  const __m128i zero = _mm_setzero_si128();
  // Gathers by hand: the sixteen bytes end up as four from a, then b, c and d, in the order of the
  // weights.
  __m128i v = _mm_unpacklo_epi64(_mm_unpacklo_epi32(load_u32(a), load_u32(b)), _mm_unpacklo_epi32(load_u32(c), load_u32(d)));
  // The aligned load requires weights on a 16-byte boundary. After it, ab holds two partial sums
  // for a and then two for b, and cd the same for c and d.
  __m128i ab = _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), _mm_load_si128(weights));
  __m128i cd = _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), _mm_load_si128(weights + 1));
  // SSE2 has no horizontal add, so the first partial sums go to one register and the second to
  // another before they are added. The float casts only relabel bits; no value is converted.
  __m128 even = _mm_shuffle_ps(_mm_castsi128_ps(ab), _mm_castsi128_ps(cd), _MM_SHUFFLE(2, 0, 2, 0));
  __m128 odd = _mm_shuffle_ps(_mm_castsi128_ps(ab), _mm_castsi128_ps(cd), _MM_SHUFFLE(3, 1, 3, 1));
  return _mm_add_epi32(_mm_castps_si128(even), _mm_castps_si128(odd));
}

void horizontal_1(const std::uint8_t* row, const kernel_filter& filter, std::int16_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const std::int32_t* firsts = filter.firsts;
  const std::int32_t pairs = filter.pair_count;
  if (pairs > 1) {
    // Runs longer than two: four weights at a time.
    const std::int32_t quads = filter.quad_count;
    // The body handles positions f[0] to f[7], so the step resample_filter::group must be eight,
    // and vector_positions a multiple of it.
    for (std::uint32_t x = 0; x < filter.vector_positions; x += resample_filter::group) {
      const std::int32_t* f = firsts + x;
      // A group takes four registers per quad: 8 positions × 4 weights × 2 bytes = 64 bytes.
      // Offsets are thus whole registers, and alignment depends only on the start of the table.
      const auto* w = reinterpret_cast<const __m128i*>(filter.quads + static_cast<std::size_t>(x) * 4 * quads);
      __m128i lo = zero, hi = zero;
      for (std::int32_t q = 0; q < quads; ++q) {
        std::ptrdiff_t o = 4 * q;
        // Of the four weight registers of a quad, the first two belong to positions 0-3 and the
        // last two to 4-7. The source pointers move on by four bytes per quad.
        lo = _mm_add_epi32(lo, quads_4(row + f[0] + o, row + f[1] + o, row + f[2] + o, row + f[3] + o, w + 4 * q));
        hi = _mm_add_epi32(hi, quads_4(row + f[4] + o, row + f[5] + o, row + f[6] + o, row + f[7] + o, w + 4 * q + 2));
      }
      // The two packs of four sums come out in position order, since a 128-bit pack has no lanes
      // to mend, and they saturate to 16 bits.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packs_epi32(finish_horizontal(lo), finish_horizontal(hi)));
    }
    horizontal_tail(row, *filter.filter, filter.vector_positions, 1, 1, out);
    return;
  }
  // For filters of a single weight pair: fetching two bytes per position fits all eight positions
  // in one register, where the path above would fetch four bytes each.
  for (std::uint32_t x = 0; x < filter.vector_positions; x += resample_filter::group) {
    const std::int32_t* f = firsts + x;
    const std::uint8_t *p0 = row + f[0], *p1 = row + f[1], *p2 = row + f[2], *p3 = row + f[3];
    const std::uint8_t *p4 = row + f[4], *p5 = row + f[5], *p6 = row + f[6], *p7 = row + f[7];
    // One 32-bit entry per position and pair, so eight positions fill two registers: the first for
    // positions 0-3, the second for 4-7.
    const auto* w = reinterpret_cast<const __m128i*>(filter.pairs + static_cast<std::size_t>(x) * pairs);
    __m128i lo = zero, hi = zero;
    for (std::int32_t p = 0; p < pairs; ++p, p0 += 2, p1 += 2, p2 += 2, p3 += 2, p4 += 2, p5 += 2, p6 += 2, p7 += 2) {
      // Two neighbouring source bytes for each of eight positions.
      __m128i v = _mm_cvtsi32_si128(load_u16(p0));
      v = _mm_insert_epi16(v, load_u16(p1), 1);
      v = _mm_insert_epi16(v, load_u16(p2), 2);
      v = _mm_insert_epi16(v, load_u16(p3), 3);
      v = _mm_insert_epi16(v, load_u16(p4), 4);
      v = _mm_insert_epi16(v, load_u16(p5), 5);
      v = _mm_insert_epi16(v, load_u16(p6), 6);
      v = _mm_insert_epi16(v, load_u16(p7), 7);
      lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), _mm_load_si128(w + 2 * p)));
      hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), _mm_load_si128(w + 2 * p + 1)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packs_epi32(finish_horizontal(lo), finish_horizontal(hi)));
  }
  horizontal_tail(row, *filter.filter, filter.vector_positions, 1, 1, out);
}

// Two positions of interleaved pairs: 4 bytes U, V, U, V of a weight pair at each, to the sums
// U, V, U, V.
inline __m128i pairs_2(const std::uint8_t* a, const std::uint8_t* b, __m128i weights) {
  __m128i v = _mm_unpacklo_epi32(load_u32(a), load_u32(b));
  v = _mm_unpacklo_epi8(v, _mm_setzero_si128());
  // Puts equal channels side by side, U0 U1 V0 V1, because the multiply-add joins neighbours. The
  // caller must pass a's weight pair twice and then b's twice.
  v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0));
  return _mm_madd_epi16(v, weights);
}

void horizontal_2(const std::uint8_t* row, const kernel_filter& filter, std::int16_t* out) {
  const std::int32_t* firsts = filter.firsts;
  const std::int32_t pairs = filter.pair_count;
  for (std::uint32_t x = 0; x < filter.vector_positions; x += resample_filter::group) {
    const std::int32_t* f = firsts + x;
    const std::uint8_t* p[8];
    // An index counts U, V pairs of two bytes each, hence the factor 2. Setting up all eight
    // pointers first leaves only the shared offset o to change per weight pair.
    for (int k = 0; k < 8; ++k) p[k] = row + 2 * static_cast<std::ptrdiff_t>(f[k]);
    const auto* w = reinterpret_cast<const __m128i*>(filter.pairs + static_cast<std::size_t>(x) * pairs);
    __m128i s01 = _mm_setzero_si128(), s23 = s01, s45 = s01, s67 = s01;
    for (std::int32_t q = 0; q < pairs; ++q) {
      __m128i wl = _mm_load_si128(w + 2 * q), wh = _mm_load_si128(w + 2 * q + 1);
      std::ptrdiff_t o = 4 * q;
      // Unpacking a register with itself doubles each 32-bit weight pair: w0 w1 w2 w3 gives w0 w0
      // w1 w1 from the low half and w2 w2 w3 w3 from the high half. That is one copy for U and one
      // for V.
      s01 = _mm_add_epi32(s01, pairs_2(p[0] + o, p[1] + o, _mm_unpacklo_epi32(wl, wl)));
      s23 = _mm_add_epi32(s23, pairs_2(p[2] + o, p[3] + o, _mm_unpackhi_epi32(wl, wl)));
      s45 = _mm_add_epi32(s45, pairs_2(p[4] + o, p[5] + o, _mm_unpacklo_epi32(wh, wh)));
      s67 = _mm_add_epi32(s67, pairs_2(p[6] + o, p[7] + o, _mm_unpackhi_epi32(wh, wh)));
    }
    // Each position yields two values, so a group writes sixteen, in two registers, starting at 2
    // × x.
    auto* o16 = reinterpret_cast<__m128i*>(out + 2 * x);
    _mm_storeu_si128(o16, _mm_packs_epi32(finish_horizontal(s01), finish_horizontal(s23)));
    _mm_storeu_si128(o16 + 1, _mm_packs_epi32(finish_horizontal(s45), finish_horizontal(s67)));
  }
  horizontal_tail(row, *filter.filter, filter.vector_positions, 2, 2, out);
}

// One position of four-byte pixels: two pixels of a weight pair to the sums B, G, R, X.
inline __m128i pair_4(const std::uint8_t* p, __m128i weight) {
  // Eight bytes are two whole pixels, the span of one weight pair, so the last position reads no
  // further than its own source pixels.
  __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
  // Interleaves the two pixels into B0 B1 G0 G1 R0 R1 X0 X1. The weight argument must hold the
  // same pair four times, once for each channel.
  v = _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8));
  return _mm_madd_epi16(v, weight);
}

void horizontal_4(const std::uint8_t* row, const kernel_filter& filter, std::int16_t* out) {
  const std::int32_t* firsts = filter.firsts;
  const std::int32_t pairs = filter.pair_count;
  for (std::uint32_t x = 0; x < filter.vector_positions; x += resample_filter::group) {
    const std::int32_t* f = firsts + x;
    const auto* w = reinterpret_cast<const __m128i*>(filter.pairs + static_cast<std::size_t>(x) * pairs);
    // Four positions with four channels each fill four sum registers, so a group is done in
    // halves: half 0 for positions 0-3 and half 1 for 4-7.
    for (int half = 0; half < 2; ++half) {
      const std::uint8_t* p0 = row + 4 * static_cast<std::ptrdiff_t>(f[4 * half]);
      const std::uint8_t* p1 = row + 4 * static_cast<std::ptrdiff_t>(f[4 * half + 1]);
      const std::uint8_t* p2 = row + 4 * static_cast<std::ptrdiff_t>(f[4 * half + 2]);
      const std::uint8_t* p3 = row + 4 * static_cast<std::ptrdiff_t>(f[4 * half + 3]);
      __m128i s0 = _mm_setzero_si128(), s1 = s0, s2 = s0, s3 = s0;
      for (std::int32_t q = 0; q < pairs; ++q) {
        // Register 2 × q + half holds the weight pairs of just this half's four positions; each
        // shuffle below spreads one of them over a whole register.
        __m128i wv = _mm_load_si128(w + 2 * q + half);
        std::ptrdiff_t o = 8 * q;
        s0 = _mm_add_epi32(s0, pair_4(p0 + o, _mm_shuffle_epi32(wv, _MM_SHUFFLE(0, 0, 0, 0))));
        s1 = _mm_add_epi32(s1, pair_4(p1 + o, _mm_shuffle_epi32(wv, _MM_SHUFFLE(1, 1, 1, 1))));
        s2 = _mm_add_epi32(s2, pair_4(p2 + o, _mm_shuffle_epi32(wv, _MM_SHUFFLE(2, 2, 2, 2))));
        s3 = _mm_add_epi32(s3, pair_4(p3 + o, _mm_shuffle_epi32(wv, _MM_SHUFFLE(3, 3, 3, 3))));
      }
      // Four values per position: for x = 8 and half = 1 the write starts at 4 × 12 = 48.
      auto* o16 = reinterpret_cast<__m128i*>(out + 4 * (x + 4 * half));
      _mm_storeu_si128(o16, _mm_packs_epi32(finish_horizontal(s0), finish_horizontal(s1)));
      _mm_storeu_si128(o16 + 1, _mm_packs_epi32(finish_horizontal(s2), finish_horizontal(s3)));
    }
  }
  horizontal_tail(row, *filter.filter, filter.vector_positions, 4, 4, out);
}

// Half of 2^20 is added before the shift. The result can leave the byte range: 255.5 × 2^20 rounds
// to 256, which the packs in vertical bring down to 255.
inline __m128i finish_vertical(__m128i sum) { return _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(524288)), 20); }

// Sums 16 columns at a time over all rows before rounding, two rows per multiply-add. Rows of
// 16-bit values need no alignment, but each must hold at least count of them.
void vertical(const std::int16_t* const* rows, const std::int16_t* weights, std::uint32_t n, std::size_t count,
              std::uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  std::size_t v = 0;
  for (; v + 16 <= count; v += 16) {
    __m128i a0 = zero, a1 = zero, a2 = zero, a3 = zero;
    for (std::uint32_t t = 0; t < n; t += 2) {
      const auto* ra = reinterpret_cast<const __m128i*>(rows[t] + v);
      __m128i x0 = _mm_loadu_si128(ra), x1 = _mm_loadu_si128(ra + 1);
      __m128i y0 = zero, y1 = zero;
      std::int32_t wb = 0;
      // The partner row exists only when t + 1 is below n. Otherwise the zeros set above stand in
      // for its values and weight, and the last row is summed alone.
      if (t + 1 < n) {
        const auto* rb = reinterpret_cast<const __m128i*>(rows[t + 1] + v);
        y0 = _mm_loadu_si128(rb);
        y1 = _mm_loadu_si128(rb + 1);
        wb = weights[t + 1];
      }
      // The low half weighs x and the high half y, as the unpacks interleave them. Without the
      // 16-bit cast a negative weights[t] would sign-extend over wb.
      __m128i w = _mm_set1_epi32(static_cast<std::uint16_t>(weights[t]) | (static_cast<std::uint32_t>(wb) << 16));
      a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi16(x0, y0), w));
      a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi16(x0, y0), w));
      a2 = _mm_add_epi32(a2, _mm_madd_epi16(_mm_unpacklo_epi16(x1, y1), w));
      a3 = _mm_add_epi32(a3, _mm_madd_epi16(_mm_unpackhi_epi16(x1, y1), w));
    }
    // Narrowing goes through signed 16 bits and then unsigned bytes. The first saturation cannot
    // spoil the result, as anything it cuts lies outside 0 to 255 anyway.
    __m128i lo = _mm_packs_epi32(finish_vertical(a0), finish_vertical(a1));
    __m128i hi = _mm_packs_epi32(finish_vertical(a2), finish_vertical(a3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + v), _mm_packus_epi16(lo, hi));
  }
  vertical_tail(rows, weights, n, v, count, out);
}

// The low 32-bit sums of one colour for eight pixels, shifted down by 16: pairs (a, b) of 16-bit
// values times (ka, kb), plus the rounding constant.
inline __m128i low_part(__m128i a, __m128i b, __m128i k) {
  const __m128i round = _mm_set1_epi32(32768);
  __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), k), round), 16);
  __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), k), round), 16);
  // A 32-bit sum shifted down by 16 fits a signed 16-bit value, so this pack only narrows and does
  // not clip.
  return _mm_packs_epi32(lo, hi);
}

// As low_part with a third product for green, which depends on both U and V. The rounding constant
// is added once, after the three products, so that the sum is rounded as a whole.
inline __m128i low_part3(__m128i a, __m128i b, __m128i k, __m128i c, __m128i kc) {
  const __m128i round = _mm_set1_epi32(32768);
  const __m128i zero = _mm_setzero_si128();
  __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), k), _mm_madd_epi16(_mm_unpacklo_epi16(c, zero), kc));
  __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), k), _mm_madd_epi16(_mm_unpackhi_epi16(c, zero), kc));
  lo = _mm_srai_epi32(_mm_add_epi32(lo, round), 16);
  hi = _mm_srai_epi32(_mm_add_epi32(hi, round), 16);
  return _mm_packs_epi32(lo, hi);
}

// Repeats a pair of 16-bit constants through the register, a in the low half for the first
// interleaved value and b in the high half for the second. The unsigned casts keep the sign bits
// of a out of b.
inline __m128i pair_constant(std::int32_t a, std::int32_t b) {
  return _mm_set1_epi32(static_cast<std::uint16_t>(a) | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(b)) << 16));
}

void yuv_row(const std::uint8_t* luma, const std::uint8_t* chroma, std::uint32_t n, const yuv_split& s,
             const colour_values& colour, std::uint8_t* bgra) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i y_offset = _mm_set1_epi16(static_cast<std::int16_t>(colour.y_offset));
  const __m128i bias = _mm_set1_epi16(128);
  const __m128i low_byte = _mm_set1_epi16(0xFF);
  const __m128i alpha = _mm_set1_epi8(static_cast<char>(0xFF));
  // The high halves multiply on their own, while the low halves are paired below for low_part;
  // each pair follows the argument order of the call that uses it, y first.
  const __m128i yh = _mm_set1_epi16(static_cast<std::int16_t>(s.y.high));
  const __m128i bh = _mm_set1_epi16(static_cast<std::int16_t>(s.b_u.high));
  const __m128i gu = _mm_set1_epi16(static_cast<std::int16_t>(s.g_u.high));
  const __m128i gv = _mm_set1_epi16(static_cast<std::int16_t>(s.g_v.high));
  const __m128i rh = _mm_set1_epi16(static_cast<std::int16_t>(s.r_v.high));
  const __m128i kb = pair_constant(s.y.low, s.b_u.low);
  const __m128i kg = pair_constant(s.y.low, s.g_u.low);
  const __m128i kgv = pair_constant(s.g_v.low, 0);
  const __m128i kr = pair_constant(s.y.low, s.r_v.low);
  std::uint32_t x = 0;
  // A round reads 8 luma bytes and 16 chroma bytes and writes 32 bytes, so it runs only while
  // eight full pixels remain.
  for (; x + 8 <= n; x += 8) {
    __m128i y = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(luma + x)), zero), y_offset);
    __m128i uv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chroma + 2 * x));
    __m128i u = _mm_sub_epi16(_mm_and_si128(uv, low_byte), bias);
    __m128i v = _mm_sub_epi16(_mm_srli_epi16(uv, 8), bias);
    // The 16-bit products and sums wrap modulo 65536. A wrap on the way does no harm as long as
    // the final value fits a signed 16-bit lane, because later additions undo it.
    __m128i b = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(y, yh), _mm_mullo_epi16(u, bh)), low_part(y, u, kb));
    __m128i g = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(y, yh), _mm_add_epi16(_mm_mullo_epi16(u, gu), _mm_mullo_epi16(v, gv))),
                              low_part3(y, u, kg, v, kgv));
    __m128i r = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(y, yh), _mm_mullo_epi16(v, rh)), low_part(y, v, kr));
    // The unsigned pack clamps to 0 to 255. Each value is packed with itself because only the
    // lower eight bytes are used by the unpack.
    __m128i bg = _mm_unpacklo_epi8(_mm_packus_epi16(b, b), _mm_packus_epi16(g, g));
    __m128i ra = _mm_unpacklo_epi8(_mm_packus_epi16(r, r), alpha);
    auto* o = reinterpret_cast<__m128i*>(bgra + 4 * static_cast<std::size_t>(x));
    // Interleaving the B, G pairs with the R, 255 pairs gives whole pixels B, G, R, 255, with
    // pixels 0-3 here and 4-7 in the next store.
    _mm_storeu_si128(o, _mm_unpacklo_epi16(bg, ra));
    _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(bg, ra));
  }
  // The tail computes from colour and not from the split halves; both must describe the same
  // coefficients, or the last pixels of a row would differ in tint.
  yuv_tail(luma, chroma, x, n, colour, bgra);
}

void bgrx_row(const std::uint8_t* bgrx, std::uint32_t n, std::uint8_t* bgra) {
  const __m128i alpha = _mm_set1_epi32(static_cast<std::int32_t>(0xFF000000u));
  std::uint32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    const auto* in = reinterpret_cast<const __m128i*>(bgrx + 4 * static_cast<std::size_t>(x));
    auto* o = reinterpret_cast<__m128i*>(bgra + 4 * static_cast<std::size_t>(x));
    __m128i a = _mm_loadu_si128(in), b = _mm_loadu_si128(in + 1), c = _mm_loadu_si128(in + 2), d = _mm_loadu_si128(in + 3);
    _mm_storeu_si128(o, _mm_or_si128(a, alpha));
    _mm_storeu_si128(o + 1, _mm_or_si128(b, alpha));
    _mm_storeu_si128(o + 2, _mm_or_si128(c, alpha));
    _mm_storeu_si128(o + 3, _mm_or_si128(d, alpha));
  }
  // Finishes whole registers after the 16-pixel rounds and leaves at most three pixels to the
  // tail.
  for (; x + 4 <= n; x += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgrx + 4 * static_cast<std::size_t>(x)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bgra + 4 * static_cast<std::size_t>(x)), _mm_or_si128(v, alpha));
  }
  bgrx_tail(bgrx, x, n, bgra);
}

void reverse_row(const std::uint8_t* bgra, std::uint32_t n, std::uint8_t* out) {
  std::uint32_t x = 0;
  for (; x + 4 <= n; x += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgra + 4 * static_cast<std::size_t>(x)));
    // The block starting at x ends up at n - x - 4, and the loop condition keeps that from
    // wrapping below zero. For n = 10, pixels 0-3 go to places 6-9 and 4-7 to 2-5, leaving 8 and 9
    // for the tail.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * static_cast<std::size_t>(n - x - 4)),
                     _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3)));
  }
  reverse_tail(bgra, x, n, out);
}

void turn_rows(const std::uint8_t* const* rows, std::uint32_t width, std::uint8_t* out, std::ptrdiff_t step, bool reversed) {
  std::uint32_t x = 0;
  for (; x + 4 <= width; x += 4) {
    std::size_t at = 4 * static_cast<std::size_t>(x);
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[0] + at));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[1] + at));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2] + at));
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[3] + at));
    // Reversed order is reached by exchanging the rows before the transpose, a with d and b with
    // c, so the stores below are the same for both directions.
    if (reversed) {
      __m128i t = a;
      a = d, d = t, t = b, b = c, c = t;
    }
    // Transposes a 4 × 4 block: pairing a with b and c with d by pixel, then joining the 64-bit
    // halves, gives a0 b0 c0 d0 for column x, a1 b1 c1 d1 for the next, and so on.
    __m128i ab_lo = _mm_unpacklo_epi32(a, b), cd_lo = _mm_unpacklo_epi32(c, d);
    __m128i ab_hi = _mm_unpackhi_epi32(a, b), cd_hi = _mm_unpackhi_epi32(c, d);
    std::uint8_t* dst = out + static_cast<std::ptrdiff_t>(x) * step;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi64(ab_lo, cd_lo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + step), _mm_unpackhi_epi64(ab_lo, cd_lo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * step), _mm_unpacklo_epi64(ab_hi, cd_hi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * step), _mm_unpackhi_epi64(ab_hi, cd_hi));
  }
  // The exchange above touched only local registers, so rows is still in its given order and the
  // tail applies the flag itself.
  turn_tail(rows, x, width, out, step, reversed);
}

}  // namespace

// The header's extern declaration gives this constant external linkage, which a const object would
// otherwise lack, so that kernels_for can take its address from another file. The entries follow
// the field order of picture_kernels.
const picture_kernels sse2_kernels = {horizontal_1, horizontal_2, horizontal_4, vertical,
                                      yuv_row,      bgrx_row,     reverse_row,  turn_rows};

}  // namespace vortaline::picture
#endif
