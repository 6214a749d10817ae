/*
 * Checks the strict parsers for versions, decimal numbers, tokens, hex strings and UTC timestamps.
 * Each returns whether the whole text is valid, and the number and date parsers hand the value
 * back through a reference. Signs, blanks and trailing characters are refused, not skipped.
 */
#include "updater/format_values.h"

#include <gtest/gtest.h>

namespace vortaline::updater {
namespace {

TEST(DottedVersion, OneToFourComponentsOfUpToSixDigits) {
  dotted_version v;
  ASSERT_TRUE(parse_dotted_version("10.1", v));
  // Components left out count as zero, so "10.1" equals 10.1.0.0. Leading zeros are allowed here,
  // unlike in parse_decimal.
  EXPECT_EQ(v, (dotted_version{10, 1, 0, 0}));
  ASSERT_TRUE(parse_dotted_version("01.002.999999.0", v));
  EXPECT_EQ(v, (dotted_version{1, 2, 999999, 0}));
  for (const char* bad : {"", "1.2.3.4.5", "1.1234567", "1.", ".1", "1..2", "+1", "1.-2", "1.2a", " 1"}) {
    EXPECT_FALSE(parse_dotted_version(bad, v)) << bad;
  }
}

TEST(Decimal, NoLeadingZeroAndAtMostEighteenDigits) {
  // Starting at 1 makes sure that parsing "0" really writes the result.
  std::uint64_t v = 1;
  EXPECT_TRUE(parse_decimal("0", v));
  EXPECT_EQ(v, 0u);
  EXPECT_TRUE(parse_decimal("999999999999999999", v));
  EXPECT_EQ(v, 999999999999999999u);
  for (const char* bad : {"", "007", "1000000000000000000", "-1", "1 ", "1e3"}) EXPECT_FALSE(parse_decimal(bad, v)) << bad;
  EXPECT_TRUE(parse_bounded_decimal("65535", 65535, v));
  EXPECT_FALSE(parse_bounded_decimal("65536", 65535, v));
  EXPECT_TRUE(parse_bounded_decimal("4294967295", 4294967295u, v));
  EXPECT_FALSE(parse_bounded_decimal("4294967296", 4294967295u, v));
  EXPECT_FALSE(parse_bounded_decimal("04", 65535, v));
  // The value is below the bound given, so it is its length that is refused: a bounded number has
  // at most ten digits.
  EXPECT_FALSE(parse_bounded_decimal("10000000000", 99999999999u, v)) << "eleven digits";
}

TEST(Token, LettersDigitsAndDashDotUnderscore) {
  EXPECT_TRUE(is_token("base-1.0_X"));
  EXPECT_TRUE(is_token(std::string(64, 'a')));
  EXPECT_FALSE(is_token(std::string(65, 'a')));
  EXPECT_FALSE(is_token(""));
  EXPECT_FALSE(is_token("a,b"));
  EXPECT_FALSE(is_token("a b"));
  EXPECT_TRUE(is_lower_hex("0123456789abcdef", 16));
  EXPECT_FALSE(is_lower_hex("0123456789abcdeF", 16));
  // The length must match exactly; fifteen valid digits do not pass for sixteen.
  EXPECT_FALSE(is_lower_hex("0123456789abcde", 16));
}

TEST(UtcTimestamp, RealDatesOfTheGregorianCalendarOnly) {
  // The two dates in 2000 lie 86400 seconds apart, from February 29 to March 1. Times before 1970
  // are negative, so -1 is a valid result and only the return value tells failure.
  const std::pair<const char*, std::int64_t> good[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2000-03-01T00:00:00Z", 951868800},
      {"2024-02-29T23:59:59Z", 1709251199},
      {"2000-02-29T00:00:00Z", 951782400},
      {"1969-12-31T23:59:59Z", -1},
      {"0000-03-01T00:00:00Z", -62162035200},
  };
  for (const auto& [text, seconds] : good) {
    std::int64_t v = 0;
    EXPECT_TRUE(parse_utc_timestamp(text, v)) << text;
    EXPECT_EQ(v, seconds) << text;
  }
  // 1900 is divisible by 100 but not by 400 and so has no February 29, while 2000 has one. A leap
  // second (23:59:60) is refused too.
  for (const char* bad : {"2023-02-29T00:00:00Z", "1900-02-29T00:00:00Z", "2024-02-30T00:00:00Z",
                          "2024-04-31T00:00:00Z", "2024-13-01T00:00:00Z", "2024-00-01T00:00:00Z",
                          "2024-01-00T00:00:00Z", "2024-01-01T24:00:00Z", "2024-01-01T00:60:00Z",
                          "2024-12-31T23:59:60Z", "2024-01-01 00:00:00Z", "2024-01-01T00:00:00",
                          "2024-01-01T00:00:00z", "2024-1-01T00:00:00Z", "2024-01-01T00:00:00+00"}) {
    std::int64_t v = 0;
    EXPECT_FALSE(parse_utc_timestamp(bad, v)) << bad;
  }
}

}  // namespace
}  // namespace vortaline::updater
