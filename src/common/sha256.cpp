/*
 * Computes SHA-256 by folding 64-byte blocks into eight chaining words kept in sha256_state.
 * sha256_start must come first, then sha256_add any number of times, then sha256_finish, which
 * pads and writes out the digest; the one-shot functions run that sequence on a local state. Every
 * block goes through compress, which picks the implementation by the path stored at the start. The
 * portable compression lives here and serves as the fallback.
 */
#include "common/sha256.h"

#include <cstring>

#include "common/hex.h"

namespace vortaline {
namespace detail {
namespace {

constexpr std::uint32_t round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be 1 to 31: with 0 the left shift would be by 32, which is undefined.
inline std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline std::uint32_t load_be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

const std::uint32_t* sha256_round_constants() { return round_constants; }

// Updates chain in place; with zero blocks it stays as it was. data needs no alignment, since
// words are assembled byte by byte.
void sha256_blocks_portable(std::uint32_t chain[8], const std::uint8_t* data, std::size_t blocks) {
  for (; blocks > 0; --blocks, data += 64) {
    // A ring of the latest 16 schedule words: word j lives in w[j & 15] and replaces word j - 16,
    // which is no longer needed after that.
    std::uint32_t w[16];
    for (int k = 0; k < 16; ++k) w[k] = load_be32(data + 4 * k);
    std::uint32_t a = chain[0], b = chain[1], c = chain[2], d = chain[3];
    std::uint32_t e = chain[4], f = chain[5], g = chain[6], h = chain[7];
    // One round without moving the eight variables: the callers rotate the names instead.
    auto round = [](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t& d, std::uint32_t e,
                    std::uint32_t f, std::uint32_t g, std::uint32_t& h, std::uint32_t kw) {
      // g ^ (e & (f ^ g)) takes the bit of f where e has a 1 and the bit of g where it has a 0.
      std::uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + (g ^ (e & (f ^ g))) + kw;
      std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) | (c & (a | b)));
      d += t1;
      h = t1 + t2;
    };
    for (int k = 0; k < 64; k += 8) {
      if (k >= 16) {
        // Eight new words just before the eight rounds that use them. For j = 16, w[0] still holds
        // word 0 and gains s0 of word 1, word 9 and s1 of word 14. The order must ascend: word 18
        // needs word 16, made two steps earlier.
        for (int j = k; j < k + 8; ++j) {
          std::uint32_t w15 = w[(j - 15) & 15], w2 = w[(j - 2) & 15];
          std::uint32_t s0 = rotr(w15, 7) ^ rotr(w15, 18) ^ (w15 >> 3);
          std::uint32_t s1 = rotr(w2, 17) ^ rotr(w2, 19) ^ (w2 >> 10);
          w[j & 15] += s0 + w[(j - 7) & 15] + s1;
        }
      }
      // Each call shifts the names by one place, so after eight calls every variable is back in
      // its own role and the loop can repeat without moves.
      round(a, b, c, d, e, f, g, h, round_constants[k] + w[k & 15]);
      round(h, a, b, c, d, e, f, g, round_constants[k + 1] + w[(k + 1) & 15]);
      round(g, h, a, b, c, d, e, f, round_constants[k + 2] + w[(k + 2) & 15]);
      round(f, g, h, a, b, c, d, e, round_constants[k + 3] + w[(k + 3) & 15]);
      round(e, f, g, h, a, b, c, d, round_constants[k + 4] + w[(k + 4) & 15]);
      round(d, e, f, g, h, a, b, c, round_constants[k + 5] + w[(k + 5) & 15]);
      round(c, d, e, f, g, h, a, b, round_constants[k + 6] + w[(k + 6) & 15]);
      round(b, c, d, e, f, g, h, a, round_constants[k + 7] + w[(k + 7) & 15]);
    }
    // The block's result is added to the chain it started from, not stored over it; the sums are
    // the next block's input.
    chain[0] += a, chain[1] += b, chain[2] += c, chain[3] += d;
    chain[4] += e, chain[5] += f, chain[6] += g, chain[7] += h;
  }
}

}  // namespace detail

namespace {

constexpr std::uint32_t initial_chain[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Doesn't check that the processor can run state.path; sha256_start has already replaced an
// unavailable one.
void compress(sha256_state& state, const std::uint8_t* data, std::size_t blocks) {
  switch (state.path) {
    case sha256_path::sha_extensions: detail::sha256_blocks_extensions(state.chain, data, blocks); return;
    case sha256_path::avx2: detail::sha256_blocks_avx2(state.chain, data, blocks); return;
    case sha256_path::portable: break;
  }
  detail::sha256_blocks_portable(state.chain, data, blocks);
}

}  // namespace

bool sha256_path_available(sha256_path path) {
  switch (path) {
    case sha256_path::sha_extensions: return detail::sha256_extensions_supported();
    case sha256_path::avx2: return detail::sha256_avx2_supported();
    case sha256_path::portable: break;
  }
  return true;
}

sha256_path sha256_best_path() {
  // Processor detection runs once, on the first call; later calls reuse the answer.
  static const sha256_path best = detail::sha256_extensions_supported() ? sha256_path::sha_extensions
                                  : detail::sha256_avx2_supported()     ? sha256_path::avx2
                                                                        : sha256_path::portable;
  return best;
}

const char* sha256_path_name(sha256_path path) {
  switch (path) {
    case sha256_path::sha_extensions: return "sha_extensions";
    case sha256_path::avx2: return "avx2";
    case sha256_path::portable: break;
  }
  return "portable";
}

void sha256_start(sha256_state& state, sha256_path path) {
  std::memcpy(state.chain, initial_chain, sizeof initial_chain);
  state.buffered = 0;
  state.total = 0;
  state.path = sha256_path_available(path) ? path : sha256_path::portable;
}

void sha256_add(sha256_state& state, const void* data, std::size_t size) {
  // An empty view may carry a null pointer, which must not reach memcpy.
  if (size == 0) return;
  const auto* p = static_cast<const std::uint8_t*>(data);
  state.total += size;
  // Fill a partly full buffer first, so that blocks are compressed in stream order. With 60 bytes
  // waiting and 100 added, 4 complete the block, 64 of the remaining 96 are compressed directly
  // and 32 are left in the buffer.
  if (state.buffered > 0) {
    std::size_t take = sha256_block_size - state.buffered;
    if (take > size) take = size;
    std::memcpy(state.buffer + state.buffered, p, take);
    state.buffered += take;
    p += take;
    size -= take;
    // Still short of a block, so all the input has been taken.
    if (state.buffered < sha256_block_size) return;
    compress(state, state.buffer, 1);
    state.buffered = 0;
  }
  // Whole blocks straight from the caller's bytes; only a tail is copied.
  std::size_t blocks = size / sha256_block_size;
  if (blocks > 0) {
    compress(state, p, blocks);
    p += blocks * sha256_block_size;
    size -= blocks * sha256_block_size;
  }
  if (size > 0) {
    std::memcpy(state.buffer, p, size);
    state.buffered = size;
  }
}

// Leaves the padded result in the chain, so the state needs sha256_start before it can hash
// another message.
sha256_digest sha256_finish(sha256_state& state) {
  // Taken from total, which padding doesn't touch. The length field is 64 bits wide.
  std::uint64_t bits = state.total * 8;
  // There is always room for this byte, as sha256_add leaves at most 63 waiting.
  state.buffer[state.buffered++] = 0x80;
  // The last 8 bytes of the final block belong to the length. A 55-byte tail becomes 56 with the
  // marker and fits in one block; a 56-byte tail becomes 57, so this block is filled with zeros
  // and the length goes into another.
  if (state.buffered > 56) {
    std::memset(state.buffer + state.buffered, 0, sha256_block_size - state.buffered);
    compress(state, state.buffer, 1);
    state.buffered = 0;
  }
  std::memset(state.buffer + state.buffered, 0, 56 - state.buffered);
  // Most significant byte first: k = 0 shifts by 56, k = 7 by 0.
  for (int k = 0; k < 8; ++k) state.buffer[56 + k] = static_cast<std::uint8_t>(bits >> (56 - 8 * k));
  compress(state, state.buffer, 1);
  state.buffered = 0;
  sha256_digest digest;
  // Chaining words are written big-endian whatever the processor's byte order.
  for (int k = 0; k < 8; ++k) {
    digest[4 * k] = static_cast<std::uint8_t>(state.chain[k] >> 24);
    digest[4 * k + 1] = static_cast<std::uint8_t>(state.chain[k] >> 16);
    digest[4 * k + 2] = static_cast<std::uint8_t>(state.chain[k] >> 8);
    digest[4 * k + 3] = static_cast<std::uint8_t>(state.chain[k]);
  }
  return digest;
}

sha256_digest sha256(std::span<const std::uint8_t> data, sha256_path path) {
  sha256_state state;
  sha256_start(state, path);
  sha256_add(state, data.data(), data.size());
  return sha256_finish(state);
}

sha256_digest sha256(std::string_view data, sha256_path path) {
  sha256_state state;
  sha256_start(state, path);
  sha256_add(state, data.data(), data.size());
  return sha256_finish(state);
}

std::string sha256_hex(std::string_view data) { return hex_lower(sha256(data)); }

}  // namespace vortaline
