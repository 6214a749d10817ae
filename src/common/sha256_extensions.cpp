// The compression function on the x86 SHA extensions (SHA-NI), four rounds per pair of
// sha256rnds2 instructions. Chosen at run time, so the rest of the program is built for the
// baseline processor.
#include <cstring>

#include "common/sha256.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>

namespace vortaline::detail {

bool sha256_extensions_supported() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  bool ssse3 = (c >> 9) & 1, sse41 = (c >> 19) & 1;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  bool sha = (b >> 29) & 1;
  return ssse3 && sse41 && sha;
}

__attribute__((target("sha,sse4.1,ssse3"))) void sha256_blocks_extensions(std::uint32_t chain[8],
                                                                         const std::uint8_t* data,
                                                                         std::size_t blocks) {
  const std::uint32_t* k = sha256_round_constants();
  // Bytes of each 32-bit word in big-endian order.
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);

  // The instructions keep the working variables as ABEF and CDGH.
  __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&chain[0]));
  __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&chain[4]));
  t = _mm_shuffle_epi32(t, 0xB1);
  state1 = _mm_shuffle_epi32(state1, 0x1B);
  __m128i state0 = _mm_alignr_epi8(t, state1, 8);
  state1 = _mm_blend_epi16(state1, t, 0xF0);

  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abef = state0, cdgh = state1;
    __m128i w[4];
    for (int g = 0; g < 4; ++g) {
      w[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g)), byte_swap);
    }
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
      __m128i m = _mm_add_epi32(w[g & 3], _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + 4 * g)));
      state1 = _mm_sha256rnds2_epu32(state1, state0, m);
      m = _mm_shuffle_epi32(m, 0x0E);
      state0 = _mm_sha256rnds2_epu32(state0, state1, m);
      if (g < 12) {
        // Words of group g + 4 from groups g .. g + 3.
        __m128i x = _mm_sha256msg1_epu32(w[g & 3], w[(g + 1) & 3]);
        x = _mm_add_epi32(x, _mm_alignr_epi8(w[(g + 3) & 3], w[(g + 2) & 3], 4));
        w[g & 3] = _mm_sha256msg2_epu32(x, w[(g + 3) & 3]);
      }
    }
    state0 = _mm_add_epi32(state0, abef);
    state1 = _mm_add_epi32(state1, cdgh);
  }

  t = _mm_shuffle_epi32(state0, 0x1B);
  state1 = _mm_shuffle_epi32(state1, 0xB1);
  state0 = _mm_blend_epi16(t, state1, 0xF0);
  state1 = _mm_alignr_epi8(state1, t, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&chain[0]), state0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&chain[4]), state1);
}

}  // namespace vortaline::detail

#else

namespace vortaline::detail {

bool sha256_extensions_supported() { return false; }

void sha256_blocks_extensions(std::uint32_t chain[8], const std::uint8_t* data, std::size_t blocks) {
  sha256_blocks_portable(chain, data, blocks);
}

}  // namespace vortaline::detail

#endif
