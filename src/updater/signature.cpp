/*
 * Makes the checks on a signature that need no cryptography: the layout of an RSA public key blob,
 * the signature's length and the form of a key identifier. The blob check reduces a key to its bit
 * length, from which the one acceptable signature length follows. The key and identifier
 * themselves come from a header generated at configure time.
 */
#include "updater/signature.h"

#include "updater/signing_key_data.h"  // generated at configure time

namespace vortaline::updater {
namespace {

std::uint32_t load_le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

}  // namespace

std::uint32_t check_public_key_blob(std::span<const std::uint8_t> blob) {
  if (blob.size() < public_key_blob_header_size) return 0;
  if (blob[0] != 'R' || blob[1] != 'S' || blob[2] != 'A' || blob[3] != '1') return 0;
  const std::uint32_t bits = load_le32(&blob[4]);
  const std::uint32_t exponent_length = load_le32(&blob[8]);
  const std::uint32_t modulus_length = load_le32(&blob[12]);
  if (bits < min_signing_key_bits || bits > max_signing_key_bits) return 0;
  if (load_le32(&blob[16]) != 0 || load_le32(&blob[20]) != 0) return 0;
  if (exponent_length < 1 || exponent_length > 8) return 0;
  // Rounds up to whole bytes: 3,072 bits need 384, which with the 24-byte header and a 3-byte
  // exponent makes 411.
  if (modulus_length != (bits + 7) / 8) return 0;
  // The exact total keeps the exponent and modulus reads below inside the blob.
  if (blob.size() != public_key_blob_header_size + exponent_length + modulus_length) return 0;
  const std::uint8_t* exponent = &blob[public_key_blob_header_size];
  const std::uint8_t* modulus = exponent + exponent_length;
  if (exponent[0] == 0 || (exponent[exponent_length - 1] & 1) == 0) return 0;
  if (exponent_length == 1 && exponent[0] < 3) return 0;
  // The top bit must sit where the bit length says: 3,072 bits shift by 7, so the first byte needs
  // its high bit set; 3,073 shift by 0, so it must be 1.
  if ((modulus[0] >> ((bits - 1) % 8)) != 1 || (modulus[modulus_length - 1] & 1) == 0) return 0;
  return bits;
}

bool signature_length_fits(std::size_t signature_length, std::uint32_t key_bits) {
  return key_bits >= min_signing_key_bits && signature_length == (key_bits + 7) / 8;
}

std::span<const std::uint8_t> built_in_public_key() { return built_in_public_key_blob; }

std::string_view signing_key_id() { return built_in_signing_key_id; }

bool key_id_matches(std::string_view key_id, std::string_view expected) {
  return key_id.size() == key_id_length && key_id == expected;
}

bool is_signing_key_id(std::string_view key_id) { return key_id_matches(key_id, signing_key_id()); }

bool is_key_id_form(std::string_view key_id) {
  if (key_id.size() != key_id_length || key_id.substr(0, key_id_prefix.size()) != key_id_prefix) return false;
  for (char c : key_id.substr(key_id_prefix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace vortaline::updater
