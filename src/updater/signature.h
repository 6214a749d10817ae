#pragma once
// Trust in an update: the manifest's detached signature (RSASSA-PKCS1-v1_5 over the SHA-256 of
// the manifest bytes) under the public key built into the program, and the manifest's key_id
// naming that key.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/sha256.h"

namespace vortaline::updater {

// The built-in key is a CNG RSAPUBLICBLOB: "RSA1", bit length, exponent length, modulus length,
// two prime lengths (little-endian 32-bit), then exponent and modulus big-endian.
inline constexpr std::size_t public_key_blob_header_size = 24;
inline constexpr std::size_t public_key_blob_size = 411;  // 3,072 bits with a 3-byte exponent
inline constexpr std::uint32_t min_signing_key_bits = 3072;
inline constexpr std::uint32_t max_signing_key_bits = 16384;
inline constexpr std::string_view key_id_prefix = "vortaline-";
inline constexpr std::size_t key_id_digits = 16;
inline constexpr std::size_t key_id_length = 26;
// The applier reads at most this much of manifesto.sig.
inline constexpr std::size_t signature_read_limit = 4096;

// The key's bit length, or 0 when the block is no well-formed public key of 3,072..16,384 bits.
std::uint32_t check_public_key_blob(std::span<const std::uint8_t> blob);

// A signature is examined only when it is exactly as long as the modulus of a key of at least
// 3,072 bits.
bool signature_length_fits(std::size_t signature_length, std::uint32_t key_bits);

// The key and identifier this build trusts (build settings; a development key otherwise).
std::span<const std::uint8_t> built_in_public_key();
std::string_view signing_key_id();

// True only when key_id is exactly the signing key identifier, byte for byte.
bool is_signing_key_id(std::string_view key_id);
bool key_id_matches(std::string_view key_id, std::string_view expected);
// "vortaline-" and 16 lowercase hexadecimal digits.
bool is_key_id_form(std::string_view key_id);

// True only when `signature` is a valid PKCS#1 v1.5 SHA-256 signature of `digest` under the
// built-in key. Every failure (defective built-in key, wrong length, platform refusal, invalid
// signature) is the same single outcome. Windows (CNG).
bool verify_manifest_signature(const sha256_digest& digest, std::span<const std::uint8_t> signature);
// The same under a given key block (what the built-in key goes through).
bool verify_signature_with_key(std::span<const std::uint8_t> blob, const sha256_digest& digest,
                               std::span<const std::uint8_t> signature);

}  // namespace vortaline::updater
