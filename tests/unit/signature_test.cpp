/*
 * Tests the checks made on a signing key and a signature's length before any cryptography: the
 * layout of the public key block, the form and match of the key identifier, and the signature
 * length a modulus calls for. One builder makes a well-formed block, and each bad case departs
 * from it in a single respect, so a refusal points to one rule. The key check answers with the bit
 * length, or 0 for a refused block.
 */
#include "updater/signature.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vortaline::updater {
namespace {

using bytes = std::vector<std::uint8_t>;

// Lowest byte first: 3072 (0x0C00) is stored as 00 0C 00 00. The caller must leave four bytes from
// `at`.
void put_le32(bytes& b, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// A well-formed public key block of the given size (the numbers need not be a real key).
bytes blob(std::uint32_t bits, bytes exponent = {0x01, 0x00, 0x01}) {
  const std::size_t modulus_length = (bits + 7) / 8;
  // A 24-byte header, then the exponent, then the modulus: 24 + 3 + 384 = 411 bytes for 3,072
  // bits.
  bytes b(24 + exponent.size() + modulus_length, 0x5A);
  std::memcpy(b.data(), "RSA1", 4);
  put_le32(b, 4, bits);
  put_le32(b, 8, static_cast<std::uint32_t>(exponent.size()));
  put_le32(b, 12, static_cast<std::uint32_t>(modulus_length));
  put_le32(b, 16, 0);
  put_le32(b, 20, 0);
  if (!exponent.empty()) std::memcpy(&b[24], exponent.data(), exponent.size());
  std::uint8_t* modulus = &b[24 + exponent.size()];
  // The modulus is big-endian, so its first byte carries the top bit: 0x80 for 3,072 bits, 0x01
  // for 3,073. The last byte is set to 1 to make the number odd.
  modulus[0] = static_cast<std::uint8_t>(1u << ((bits - 1) % 8));
  modulus[modulus_length - 1] = 0x01;
  return b;
}

TEST(CheckPublicKeyBlob, AcceptsOnlyAWellFormedPublicKeyOfAtLeast3072Bits) {
  EXPECT_EQ(check_public_key_blob(blob(3072)), 3072u);
  EXPECT_EQ(blob(3072).size(), public_key_blob_size);
  EXPECT_EQ(check_public_key_blob(blob(4096)), 4096u);
  EXPECT_EQ(check_public_key_blob(blob(3073)), 3073u) << "modulus of 385 bytes, top byte 01";
  EXPECT_EQ(check_public_key_blob(blob(3072, {0x03})), 3072u);

  struct row {
    const char* what;
    bytes b;
  };
  auto changed = [](bytes b, std::size_t at, std::uint8_t v) {
    b[at] = v;
    return b;
  };
  // Only the header field changes here; the block keeps its length, so the size alone can't give
  // it away.
  bytes with_prime = blob(3072);
  put_le32(with_prime, 16, 192);
  bytes with_second_prime = blob(3072);
  put_le32(with_second_prime, 20, 192);
  bytes longer = blob(3072);
  longer.push_back(0);
  bytes shorter = blob(3072);
  shorter.pop_back();
  bytes wrong_modulus_length = blob(3072);
  put_le32(wrong_modulus_length, 12, 383);
  // With a three-byte exponent the modulus fills offsets 27 to 410. Writing 0x7F at 27 clears the
  // top bit and leaves a 3,071-bit number under a header that says 3,072; writing 0x02 at 410
  // makes it even.
  const row rows[] = {
      {"2,048 bits", blob(2048)},
      {"16,392 bits", blob(16392)},
      {"private magic", changed(blob(3072), 3, '2')},
      {"first prime length", with_prime},
      {"second prime length", with_second_prime},
      {"empty exponent", blob(3072, {})},
      {"nine-byte exponent", blob(3072, bytes(9, 0x01))},
      {"exponent with a leading zero", blob(3072, {0x00, 0x01, 0x01})},
      {"even exponent", blob(3072, {0x01, 0x00, 0x02})},
      {"exponent 1", blob(3072, {0x01})},
      {"modulus shorter than its bit length", changed(blob(3072), 27, 0x7F)},
      {"even modulus", changed(blob(3072), 410, 0x02)},
      {"block one byte longer", longer},
      {"block one byte shorter", shorter},
      {"modulus length disagrees with bits", wrong_modulus_length},
      {"header only", bytes(longer.begin(), longer.begin() + 24)},
      {"23 bytes", bytes(23, 0)},
  };
  for (const auto& r : rows) EXPECT_EQ(check_public_key_blob(r.b), 0u) << r.what;
}

TEST(CheckPublicKeyBlob, TheBuiltInKeyIsA3072BitKeyNamedByAKeyIdOfTheRightForm) {
  EXPECT_EQ(built_in_public_key().size(), public_key_blob_size);
  EXPECT_EQ(check_public_key_blob(built_in_public_key()), 3072u);
  EXPECT_TRUE(is_key_id_form(signing_key_id()));
  EXPECT_TRUE(is_signing_key_id(signing_key_id()));
}

// The identifier is a ten-character prefix and sixteen lowercase hex digits. Two equal strings of
// 27 bytes still don't match, so the length is a rule apart from equality.
TEST(KeyIdCheck, ExactlyTheIdentifierByteForByte) {
  const std::string id = "vortaline-0123456789abcdef";
  EXPECT_TRUE(key_id_matches(id, id));
  EXPECT_FALSE(key_id_matches("vortaline-0123456789ABCDEF", id)) << "case";
  EXPECT_FALSE(key_id_matches("Vortaline-0123456789abcdef", id)) << "case";
  EXPECT_FALSE(key_id_matches("vortaline-0123456789abcde", id)) << "25 bytes";
  EXPECT_FALSE(key_id_matches("vortaline-0123456789abcdef0", id)) << "27 bytes";
  EXPECT_FALSE(key_id_matches("vortaline-0123456789abcdef0", "vortaline-0123456789abcdef0")) << "not 26 bytes";
  EXPECT_FALSE(is_key_id_form("vortaline-0123456789abcdeg"));
}

// The length is the bit count rounded up to whole bytes, so 3,073 bits need 385. A 2,048-bit key
// is refused even with its own 256 bytes.
TEST(SignatureLength, ExactlyTheModulusLength) {
  EXPECT_TRUE(signature_length_fits(384, 3072));
  EXPECT_FALSE(signature_length_fits(383, 3072));
  EXPECT_FALSE(signature_length_fits(385, 3072));
  EXPECT_TRUE(signature_length_fits(385, 3073));
  EXPECT_FALSE(signature_length_fits(256, 2048));
}

}  // namespace
}  // namespace vortaline::updater
