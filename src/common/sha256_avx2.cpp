// The compression function for processors with AVX2 and BMI1/BMI2 but without the SHA
// extensions. Blocks go in pairs: the message schedule of both is computed at once, one block in
// each 128-bit lane of four 256-bit registers, and saved to a table with the round constants
// added; the rounds run in scalar registers from that table, the first block's and then the
// second's. While the second block's rounds run, the vector unit computes the next pair's
// schedule into the other table, so the two kinds of work overlap. Rotations are BMI2 rorx
// (three independent ones per sigma, no flags, no copies) and Ch takes one andn.
//
// Only the functions marked `avx2_code` are compiled for these instruction sets, and only called
// once sha256_avx2_supported() said yes. On Windows the stack is only 16-byte aligned: the
// tables are written with unaligned stores and the build turns the compiler's own 32-byte
// spills into unaligned moves (src/common/CMakeLists.txt).
#include "common/sha256.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define avx2_code __attribute__((target("avx2,bmi,bmi2")))
#define avx2_always_inline __attribute__((target("avx2,bmi,bmi2"), always_inline))
#define avx2_inline avx2_always_inline inline

namespace vortaline::detail {
namespace {

avx2_inline std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// One round, the eight variables left in place (the callers rotate their names). c enters only
// through `bc`, which carries b ^ c between rounds: Maj(a, b, c) = b ^ ((a ^ b) & (b ^ c)), and
// this round's a ^ b is the next round's b ^ c.
avx2_inline void round(std::uint32_t a, std::uint32_t b, std::uint32_t& d, std::uint32_t e,
                       std::uint32_t f, std::uint32_t g, std::uint32_t& h, std::uint32_t& bc, std::uint32_t kw) {
  // Ch(e, f, g) as two disjoint halves, so they can be added in any order.
  std::uint32_t t1 = h + kw + (~e & g) + (e & f);
  t1 += rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
  const std::uint32_t ab = a ^ b;
  const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((ab & bc) ^ b);
  bc = ab;
  d += t1;
  h = t1 + t2;
}

// Four rounds on the words kw[0..3]; afterwards a is named e, b f, and so on.
avx2_inline void four_rounds(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d, std::uint32_t& e,
                             std::uint32_t& f, std::uint32_t& g, std::uint32_t& h, std::uint32_t& bc,
                             const std::uint32_t* kw) {
  round(a, b, d, e, f, g, h, bc, kw[0]);
  round(h, a, c, d, e, f, g, bc, kw[1]);
  round(g, h, b, c, d, e, f, bc, kw[2]);
  round(f, g, a, b, c, d, e, bc, kw[3]);
}

// sigma1 of words 0 and 2 of each lane, with each word repeated in the 32-bit element above it:
// a 64-bit shift of such a pair is a 32-bit rotation of its low element. Words 1 and 3 of the
// result are junk.
avx2_inline __m256i sigma1_of_pairs(__m256i pairs) {
  return _mm256_xor_si256(_mm256_xor_si256(_mm256_srli_epi64(pairs, 17), _mm256_srli_epi64(pairs, 19)),
                          _mm256_srli_epi32(pairs, 10));
}

// Schedule words t .. t+3 of both blocks from words t-16 .. t-1 (w0 = t-16 .. t-13, ... w3 = t-4 .. t-1).
avx2_inline __m256i next_words(__m256i w0, __m256i w1, __m256i w2, __m256i w3) {
  const __m256i w15 = _mm256_alignr_epi8(w1, w0, 4);  // t-15 .. t-12
  const __m256i w7 = _mm256_alignr_epi8(w3, w2, 4);   // t-7 .. t-4
  // sigma0 with 32-bit shifts: the two halves of each rotation are disjoint, so xor joins them.
  const __m256i s0 = _mm256_xor_si256(
      _mm256_xor_si256(_mm256_xor_si256(_mm256_srli_epi32(w15, 7), _mm256_slli_epi32(w15, 25)),
                       _mm256_xor_si256(_mm256_srli_epi32(w15, 18), _mm256_slli_epi32(w15, 14))),
      _mm256_srli_epi32(w15, 3));
  __m256i w = _mm256_add_epi32(_mm256_add_epi32(w0, w7), s0);
  // Words t and t+1 need sigma1 of t-2 and t-1; words t+2 and t+3 of the two just made.
  const __m256i low_pair = _mm256_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                            0, 1, 2, 3, 8, 9, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i high_pair = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 3, 8, 9, 10, 11,  //
                                             -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 3, 8, 9, 10, 11);
  const __m256i s1_low = sigma1_of_pairs(_mm256_shuffle_epi32(w3, 0xFA));  // t-2, t-2, t-1, t-1
  w = _mm256_add_epi32(w, _mm256_shuffle_epi8(s1_low, low_pair));
  const __m256i s1_high = sigma1_of_pairs(_mm256_shuffle_epi32(w, 0x50));  // t, t, t+1, t+1
  return _mm256_add_epi32(w, _mm256_shuffle_epi8(s1_high, high_pair));
}

// The four constants of group g in both lanes.
avx2_inline __m256i group_constants(const std::uint32_t* k, int g) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(k + 4 * g)));
}

// The last sixteen schedule words of both blocks, four to a register, oldest first.
struct schedule_window {
  __m256i w0, w1, w2, w3;
};

// Words 4j .. 4j+3 of the two blocks (one block per lane), read for j < 4 and computed after;
// the window moves on by four words.
avx2_inline __m256i schedule_group(schedule_window& s, int j, const std::uint8_t* first, const std::uint8_t* second) {
  __m256i w;
  if (j < 4) {
    const __m256i byte_swap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,  //
                                               3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 16 * j));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + 16 * j));
    w = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), byte_swap);
  } else {
    w = next_words(s.w0, s.w1, s.w2, s.w3);
  }
  s.w0 = s.w1, s.w1 = s.w2, s.w2 = s.w3, s.w3 = w;
  return w;
}

// Group j's words plus their round constants, saved for the rounds at table[8j].
avx2_inline void save_group(std::uint32_t* table, const std::uint32_t* k, int j, __m256i words) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(table + 8 * j), _mm256_add_epi32(words, group_constants(k, j)));
}

avx2_inline void add_to_chain(std::uint32_t chain[8], std::uint32_t& a, std::uint32_t& b, std::uint32_t& c,
                              std::uint32_t& d, std::uint32_t& e, std::uint32_t& f, std::uint32_t& g,
                              std::uint32_t& h) {
  a = chain[0] += a, b = chain[1] += b, c = chain[2] += c, d = chain[3] += d;
  e = chain[4] += e, f = chain[5] += f, g = chain[6] += g, h = chain[7] += h;
}

}  // namespace

bool sha256_avx2_supported() {
  // The library's check of AVX2 includes the operating system saving the 256-bit registers.
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
}

avx2_code void sha256_blocks_avx2(std::uint32_t chain[8], const std::uint8_t* data, std::size_t blocks) {
  if (blocks == 0) return;
  const std::uint32_t* k = sha256_round_constants();
  // Group j (rounds 4j .. 4j+3) at table[8j]: the first block's four words, then the second's.
  std::uint32_t tables[2][16 * 8];
  std::uint32_t* current = tables[0];
  std::uint32_t* next = tables[1];
  std::uint32_t a = chain[0], b = chain[1], c = chain[2], d = chain[3];
  std::uint32_t e = chain[4], f = chain[5], g = chain[6], h = chain[7];
  // One block's 64 rounds from its words in the table (offset 0: the first block, 4: the second).
  auto block_rounds = [&](const std::uint32_t* words) avx2_always_inline {
    std::uint32_t bc = b ^ c;
#pragma GCC unroll 8
    for (int j = 0; j < 16; j += 2) {
      four_rounds(a, b, c, d, e, f, g, h, bc, words + 8 * j);
      four_rounds(e, f, g, h, a, b, c, d, bc, words + 8 * (j + 1));
    }
    add_to_chain(chain, a, b, c, d, e, f, g, h);
  };
  // A last odd block rides in both lanes; its second lane's rounds are skipped.
  auto second_of = [](const std::uint8_t* pair, std::size_t blocks) { return blocks > 1 ? pair + 64 : pair; };

  schedule_window window{};
#pragma GCC unroll 16
  for (int j = 0; j < 16; ++j) save_group(current, k, j, schedule_group(window, j, data, second_of(data, blocks)));

  for (;;) {
    block_rounds(current);
    if (blocks == 1) return;
    data += 128;
    blocks -= 2;
    if (blocks == 0) {
      block_rounds(current + 4);
      return;
    }
    // The second block's rounds, with the next pair's schedule alongside.
    const std::uint8_t* second = second_of(data, blocks);
    std::uint32_t bc = b ^ c;
#pragma GCC unroll 8
    for (int j = 0; j < 16; j += 2) {
      save_group(next, k, j, schedule_group(window, j, data, second));
      four_rounds(a, b, c, d, e, f, g, h, bc, current + 8 * j + 4);
      save_group(next, k, j + 1, schedule_group(window, j + 1, data, second));
      four_rounds(e, f, g, h, a, b, c, d, bc, current + 8 * (j + 1) + 4);
    }
    add_to_chain(chain, a, b, c, d, e, f, g, h);
    std::uint32_t* done = current;
    current = next;
    next = done;
  }
}

}  // namespace vortaline::detail

#else

namespace vortaline::detail {

bool sha256_avx2_supported() { return false; }

void sha256_blocks_avx2(std::uint32_t chain[8], const std::uint8_t* data, std::size_t blocks) {
  sha256_blocks_portable(chain, data, blocks);
}

}  // namespace vortaline::detail

#endif
