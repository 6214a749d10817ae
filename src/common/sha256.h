#pragma once
// SHA-256 over bytes, in one piece or incrementally. Three compression paths give identical
// digests, the fastest this processor can run chosen at run time: the SHA extensions, AVX2 with
// BMI1/BMI2, or portable code.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vortaline {

inline constexpr std::size_t sha256_digest_size = 32;
inline constexpr std::size_t sha256_block_size = 64;
using sha256_digest = std::array<std::uint8_t, sha256_digest_size>;

enum class sha256_path { portable, sha_extensions, avx2 };

// Whether this processor can run the path (the portable one always can).
bool sha256_path_available(sha256_path path);
// The fastest available path; what sha256_start uses unless told otherwise.
sha256_path sha256_best_path();
const char* sha256_path_name(sha256_path path);

struct sha256_state {
  std::uint32_t chain[8];
  std::uint8_t buffer[sha256_block_size];
  std::size_t buffered;  // bytes waiting in buffer, 0..63
  std::uint64_t total;   // bytes added so far
  sha256_path path;
};

// An unavailable path falls back to the portable one.
void sha256_start(sha256_state& state, sha256_path path = sha256_best_path());
void sha256_add(sha256_state& state, const void* data, std::size_t size);
sha256_digest sha256_finish(sha256_state& state);

sha256_digest sha256(std::span<const std::uint8_t> data, sha256_path path = sha256_best_path());
sha256_digest sha256(std::string_view data, sha256_path path = sha256_best_path());

// The digest as 64 lowercase hexadecimal digits (the form of a manifest's content hash).
std::string sha256_hex(std::string_view data);

namespace detail {
const std::uint32_t* sha256_round_constants();  // the 64 round constants
// Compress `blocks` consecutive 64-byte blocks into the chaining words.
void sha256_blocks_portable(std::uint32_t chain[8], const std::uint8_t* data, std::size_t blocks);
bool sha256_extensions_supported();
void sha256_blocks_extensions(std::uint32_t chain[8], const std::uint8_t* data, std::size_t blocks);
bool sha256_avx2_supported();
void sha256_blocks_avx2(std::uint32_t chain[8], const std::uint8_t* data, std::size_t blocks);
}  // namespace detail

}  // namespace vortaline
