/*
 * Checks the Base64 encoder and decoder against fixed tables, tight output limits and
 * pseudo-random round trips. The tests go through two string helpers, which size the buffers, call
 * the library and turn a refused decode into a marker string. A table row can therefore state
 * success or refusal as one expected string.
 */
#include "common/base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vortaline {
namespace {

// Borrows the characters of s without copying, so the string must outlive the span. It serves both
// plain bytes and Base64 text.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string encode(const std::string& plain) {
  // The encoder gets only a bare pointer, so this length must cover everything it writes. The next
  // check also requires the two counts to agree exactly.
  std::string out(base64_encoded_length(plain.size()), '\0');
  EXPECT_EQ(base64_encode(bytes_of(plain), out.data()), out.size());
  return out;
}

// The decoded text, or "<invalid>".
std::string decode(const std::string& text, std::size_t capacity = 64) {
  std::vector<std::uint8_t> out(capacity);
  // Starts non-zero, so rows that expect an empty result rely on the decoder storing 0.
  std::size_t length = 99;
  if (!base64_decode(bytes_of(text), out, &length)) return "<invalid>";
  return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length));
}

TEST(Base64, EncodesTheStandardVectors) {
  const std::pair<std::string, std::string> rows[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string("\xFB\xFF\xBF", 3), "+/+/"},
  };
  for (const auto& [plain, text] : rows) {
    EXPECT_EQ(encode(plain), text) << plain;
    EXPECT_EQ(decode(text), plain) << text;
  }
}

TEST(Base64, DecodesWhiteSpaceAndOptionalPaddingAndRefusesEverythingElse) {
  struct row {
    std::string text;
    std::string expected;
    const char* what;
  };
  // In "QR==", Q is 010000 and R is 010001: the first eight bits give 01000001, "A", and the last
  // four are dropped. The NUL row passes its length, 9, because a plain literal would end at the
  // NUL.
  const row rows[] = {
      {"Zm9v\r\nYmFy\n", "foobar", "split over lines"},
      {" \tZm 9v\tYg = = ", "foob", "white space anywhere, padding included"},
      {"Zm9vYg", "foob", "two left over, no padding"},
      {"Zm9vYmE", "fooba", "three left over, no padding"},
      {"", "", "empty"},
      {" \n", "", "only white space"},
      {"Zm9vYmE=\n", "fooba", "padding then white space"},
      {"QR==", "A", "bits past the last byte are ignored"},
      {"Zm9v-mFy", "<invalid>", "stray -"},
      {"Zm9v_mFy", "<invalid>", "stray _"},
      {"Zm9v\vYmFy", "<invalid>", "vertical tab is not white space here"},
      {std::string("Zm9v\0YmFy", 9), "<invalid>", "NUL"},
      {"Zm9v\xC3\xA9", "<invalid>", "non-ASCII byte"},
      {"Z", "<invalid>", "one data character"},
      {"Zm9vY", "<invalid>", "one left over after a group"},
      {"Zm9vY===", "<invalid>", "three padding characters"},
      {"Zg=", "<invalid>", "padding that does not complete the group"},
      {"Zm8==", "<invalid>", "too much padding for the group"},
      {"Zm9v=", "<invalid>", "padding after a whole group"},
      {"=", "<invalid>", "padding alone"},
      {"Zg==Zm8=", "<invalid>", "data after padding"},
      {"Zg=\n=x", "<invalid>", "data after padding across a line"},
  };
  for (const auto& r : rows) EXPECT_EQ(decode(r.text), r.expected) << r.what;
}

// Capacities sit at the exact size and just below it. "Zm9vYg==" needs 3 + 1 = 4 bytes, so 3 is
// refused although the first group fits.
TEST(Base64, RefusesAResultThatDoesNotFit) {
  EXPECT_EQ(decode("Zm9vYmFy", 6), "foobar");
  EXPECT_EQ(decode("Zm9vYmFy", 5), "<invalid>") << "a whole group over the limit";
  EXPECT_EQ(decode("Zm9vYmE=", 5), "fooba");
  EXPECT_EQ(decode("Zm9vYmE=", 4), "<invalid>") << "the last two bytes over the limit";
  EXPECT_EQ(decode("Zm9vYg==", 3), "<invalid>") << "the last byte over the limit";
  EXPECT_EQ(decode("", 0), "");
}

TEST(Base64, EveryLengthRoundTrips) {
  // The fixed seed repeats the same bytes on each run, so a failing length can be reproduced.
  std::mt19937 random(17);
  for (std::size_t n = 0; n < 200; ++n) {
    std::string plain(n, '\0');
    for (char& c : plain) c = static_cast<char>(random());
    std::string text = encode(plain);
    // Passing n leaves no spare room and replaces the default 64, which would be too small from n
    // = 65. The assertion stops at the first bad length.
    ASSERT_EQ(decode(text, n), plain) << n;
  }
}

}  // namespace
}  // namespace vortaline
