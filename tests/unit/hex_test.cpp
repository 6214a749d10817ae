/*
 * Checks hex decoding by a round trip through the encoder, then with mixed-case and empty text,
 * then with refused strings.
 */
#include "common/hex.h"

#include <gtest/gtest.h>

namespace vortaline {
namespace {

TEST(Hex, BytesComeBackFromTheirDigitsAndAnythingElseIsRefused) {
  const std::vector<std::uint8_t> bytes = {0x00, 0x7f, 0x80, 0xab, 0xff};
  std::vector<std::uint8_t> back;
  ASSERT_TRUE(bytes_from_hex(hex_lower(bytes), back));
  EXPECT_EQ(back, bytes);
  ASSERT_TRUE(bytes_from_hex("00AbFf", back));
  EXPECT_EQ(back, (std::vector<std::uint8_t>{0x00, 0xab, 0xff}));
  ASSERT_TRUE(bytes_from_hex("", back));
  EXPECT_TRUE(back.empty());
  // Odd lengths, a bad digit in either place, whitespace and a sign.
  for (const char* bad : {"0", "abc", "0g", "g0", " 00", "00\n", "-1"}) {
    EXPECT_FALSE(bytes_from_hex(bad, back)) << bad;
    EXPECT_TRUE(back.empty()) << bad;
  }
}

}  // namespace
}  // namespace vortaline
