// Manifest signatures through the real CNG path, on manifests signed on the build machine by
// vortaline-publicar and openssl with this build's development key (bin\assinatura).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sha256.h"
#include "support_win.h"
#include "updater/manifest.h"
#include "updater/signature.h"

namespace vortaline::updater {
namespace {

using vortaline::testing::bin_folder;
using bytes = std::vector<std::uint8_t>;

std::wstring fixture(const std::wstring& name) { return bin_folder() + L"\\assinatura\\" + name; }

bytes fixture_bytes(const std::wstring& name) {
  std::string s = vortaline::testing::read_file(fixture(name));
  return bytes(s.begin(), s.end());
}

std::string fixture_text(const std::wstring& name) { return vortaline::testing::read_file(fixture(name)); }

// The digest is taken over the text exactly as given, with no change to line ends, so a caller
// sees what a difference of one byte does.
bool verifies(const std::string& manifest, const bytes& signature) {
  return verify_manifest_signature(sha256(manifest), signature);
}

// What the applier accepts: the signature over the bytes as read, then the parsed key_id.
bool accepted(const std::string& manifest, const bytes& signature) {
  // The signature comes first: no field of the manifest is parsed until its bytes are known to be
  // signed. The key_id is compared last because it exists only after parsing.
  if (!verifies(manifest, signature)) return false;
  manifest_header header;
  std::vector<manifest_entry> entries(manifest_entry_room);
  return parse_manifest(manifest, header, entries) == manifest_result::ok && is_signing_key_id(header.key_id);
}

class ManifestSignature : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the tests below may count on both
    // members being filled from the fixtures.
    if (!vortaline::testing::file_exists(fixture(L"preparo\\manifesto.sig"))) {
      GTEST_SKIP() << "no signed fixtures: this build trusts the publisher's key, not a development key";
    }
    manifest_ = fixture_text(L"preparo\\manifesto.txt");
    signature_ = fixture_bytes(L"preparo\\manifesto.sig");
  }
  std::string manifest_;
  bytes signature_;
};

TEST_F(ManifestSignature, AManifestSignedByThePublisherToolIsAccepted) {
  // 384 bytes is the length of a 3,072-bit modulus, which an RSA signature must match.
  ASSERT_EQ(signature_.size(), 384u);
  EXPECT_TRUE(verifies(manifest_, signature_));
  EXPECT_TRUE(accepted(manifest_, signature_));
}

TEST_F(ManifestSignature, AnyChangeToTheBytesAsReadIsRefused) {
  struct row {
    const char* what;
    std::string text;
  };
  std::string one_byte = manifest_;
  // The offset 8 skips "buildid " and lands on the first digit, so 1234 becomes 2234 and the
  // length stays the same. The signed fixture must therefore keep build 1234.
  one_byte[one_byte.find("buildid 1234") + 8] = '2';
  std::string crlf;
  for (char c : manifest_) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // Relies on the manifest ending in LF: that byte is taken off and CR LF put in its place,
  // leaving the other line ends alone.
  const std::string last_crlf = manifest_.substr(0, manifest_.size() - 1) + "\r\n";
  const row rows[] = {
      {"one byte changed", one_byte},
      {"CR LF line ends", crlf},
      {"last line end CR LF", last_crlf},
      {"one more LF", manifest_ + "\n"},
      {"last byte removed", manifest_.substr(0, manifest_.size() - 1)},
  };
  for (const auto& r : rows) EXPECT_FALSE(verifies(r.text, signature_)) << r.what;
}

// The first three signatures use another hash or padding; the rest are the good signature with its
// length or one bit changed. Each must fail by itself, so every case starts from a fresh copy.
TEST_F(ManifestSignature, OnlyPkcs1WithSha256OfTheModulusLengthIsAccepted) {
  EXPECT_FALSE(verifies(manifest_, fixture_bytes(L"sha1.sig"))) << "PKCS#1 v1.5 with SHA-1";
  EXPECT_FALSE(verifies(manifest_, fixture_bytes(L"sha512.sig"))) << "PKCS#1 v1.5 with SHA-512";
  bytes pss = fixture_bytes(L"pss.sig");
  ASSERT_EQ(pss.size(), 384u);
  EXPECT_FALSE(verifies(manifest_, pss)) << "PSS with SHA-256";

  bytes short_signature(signature_.begin(), signature_.end() - 1);
  EXPECT_FALSE(verifies(manifest_, short_signature)) << "383 bytes";
  bytes long_signature = signature_;
  // RSA reads the signature as a big-endian number, so a zero in front leaves its value unchanged.
  // Only a check of the length can refuse this one.
  long_signature.insert(long_signature.begin(), 0);
  EXPECT_FALSE(verifies(manifest_, long_signature)) << "385 bytes (a leading zero keeps the number)";
  long_signature = signature_;
  long_signature.push_back(0);
  EXPECT_FALSE(verifies(manifest_, long_signature)) << "385 bytes";
  bytes flipped = signature_;
  flipped[200] ^= 0x01;
  EXPECT_FALSE(verifies(manifest_, flipped)) << "one bit of the signature";
  EXPECT_FALSE(verifies(manifest_, {})) << "empty";
}

TEST_F(ManifestSignature, AKeyIdThatDiffersOnlyInCaseIsRefusedThoughTheSignatureIsValid) {
  const std::string text = fixture_text(L"key-id-case.txt");
  const bytes signature = fixture_bytes(L"key-id-case.sig");
  // Guards the fixture: without the upper-case name, the refusal below could have another cause.
  ASSERT_NE(text.find("key_id VORTALINE-"), std::string::npos);
  EXPECT_TRUE(verifies(text, signature));
  // The signature has just verified, so the refusal must come from the parsing or the key_id
  // comparison in accepted.
  EXPECT_FALSE(accepted(text, signature));
}

TEST_F(ManifestSignature, ADefectiveBuiltInKeyRefusesEveryManifest) {
  const auto built_in = built_in_public_key();
  const bytes good(built_in.begin(), built_in.end());
  // Shows that key, digest and signature agree before anything is altered; otherwise the refusals
  // below would prove nothing.
  ASSERT_TRUE(verify_signature_with_key(good, sha256(manifest_), signature_)) << "the unchanged key verifies";

  // In a CNG RSA key blob, the byte counts of the two primes are at offsets 16 and 20 of the
  // 24-byte header. A public key carries no primes, so both are zero in a sound one. The numbers
  // are little-endian, so setting the first byte to 0xC0 gives 192.
  for (std::size_t prime_field : {16u, 20u}) {
    bytes with_prime = good;
    with_prime[prime_field] = 0xC0;  // a prime length of 192
    EXPECT_FALSE(verify_signature_with_key(with_prime, sha256(manifest_), signature_)) << "prime at " << prime_field;
  }
  // A 2,048-bit key and a signature that is valid under it.
  const bytes blob_2048 = fixture_bytes(L"blob-2048.bin");
  // 24 bytes of header, 3 of public exponent and 256 of modulus: 283 in all.
  ASSERT_EQ(blob_2048.size(), 24u + 3 + 256);
  const bytes signature_2048 = fixture_bytes(L"sig-2048.sig");
  ASSERT_EQ(signature_2048.size(), 256u);
  EXPECT_FALSE(verify_signature_with_key(blob_2048, sha256(manifest_), signature_2048));
}

}  // namespace
}  // namespace vortaline::updater
