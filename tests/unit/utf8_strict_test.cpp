/*
 * Checks a strict conversion from UTF-8 to UTF-16 that fills a caller's buffer and returns the
 * count of units, or -1. One table pairs byte strings with their expected result; a second test
 * looks at what happens when the buffer is just full or too small.
 */
#include "common/utf8_strict.h"

#include <gtest/gtest.h>

#include <string>

namespace vortaline {
namespace {

TEST(Utf8Strict, ConvertsWellFormedTextAndRefusesEveryMalformedForm) {
  struct row {
    // A std::string rather than a char pointer, so that the NUL row keeps all three of its bytes.
    std::string bytes;
    std::u16string expected;  // used when ok
    bool ok;
    const char* what;
  };
  // The refused rows sit just past the valid ranges: E0 9F BF would decode to U+07FF, which fits
  // two bytes, F0 8F BF BF to U+FFFF, which fits three, and F4 90 80 80 to U+110000.
  const row rows[] = {
      {"", u"", true, "empty"},
      {"C:\\dados", u"C:\\dados", true, "ASCII"},
      {"Jos\xC3\xA9", u"Jos\u00E9", true, "two bytes"},
      {"\xE2\x82\xAC", u"\u20AC", true, "three bytes"},
      {"\xEF\xBF\xBF", u"\uFFFF", true, "highest three-byte value"},
      {"\xF0\x9F\x98\x80", u"\U0001F600", true, "four bytes become a surrogate pair"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF", true, "highest value"},
      {std::string("a\0b", 3), u"", false, "NUL"},
      {"\xE9", u"", false, "lone Latin-1 byte"},
      {"\xC0\x80", u"", false, "C0"},
      {"\xC1\xBF", u"", false, "C1"},
      {"\xF5\x80\x80\x80", u"", false, "F5"},
      {"\xFF", u"", false, "FF"},
      {"\x80", u"", false, "stray continuation"},
      {"\xC3", u"", false, "cut two-byte sequence"},
      {"\xE2\x82", u"", false, "cut three-byte sequence"},
      {"\xC3\x28", u"", false, "continuation outside 80..BF"},
      {"\xE0\x9F\xBF", u"", false, "overlong three-byte form"},
      {"\xED\xA0\x80", u"", false, "surrogate D800"},
      {"\xED\xBF\xBF", u"", false, "surrogate DFFF"},
      {"\xF0\x8F\xBF\xBF", u"", false, "overlong four-byte form"},
      {"\xF4\x90\x80\x80", u"", false, "above U+10FFFF"},
  };
  for (const auto& r : rows) {
    char16_t out[16];
    std::ptrdiff_t n = utf8_to_utf16_strict(r.bytes, out, 16);
    if (r.ok) {
      // Must be an ASSERT: with n at -1 the lines below would build a string of enormous length
      // and read before the buffer.
      ASSERT_EQ(n, static_cast<std::ptrdiff_t>(r.expected.size())) << r.what;
      EXPECT_EQ(std::u16string(out, static_cast<std::size_t>(n)), r.expected) << r.what;
      EXPECT_EQ(out[n], 0) << r.what << ": terminated";
    } else {
      EXPECT_EQ(n, -1) << r.what;
    }
  }
}

TEST(Utf8Strict, FailsWhenTheUnitsExceedTheCapacityAndTerminatesOnlyWithRoom) {
  char16_t out[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(utf8_to_utf16_strict("abcd", out, 4), 4) << "exactly full: no room for the NUL";
  // The last slot holds text and not a terminator, so a caller has to rely on the returned count.
  EXPECT_EQ(out[3], u'd');
  EXPECT_EQ(utf8_to_utf16_strict("abcde", out, 4), -1);
  EXPECT_EQ(utf8_to_utf16_strict("ab\xF0\x9F\x98\x80", out, 3), -1) << "surrogate pair needs two units";
  // One unit for the letter and two for the pair fill the three slots exactly.
  EXPECT_EQ(utf8_to_utf16_strict("a\xF0\x9F\x98\x80", out, 3), 3);
}

}  // namespace
}  // namespace vortaline
