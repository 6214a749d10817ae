/*
 * Checks bounded formatting into caller-owned buffers and the conversion between UTF-16 and UTF-8.
 * Both formatters must cut to the capacity, terminator included, and return the length kept, while
 * malformed text must turn into U+FFFD instead of stopping a conversion.
 */
#include "common/fixed_text.h"

#include <gtest/gtest.h>

#include "common/text.h"

namespace vortaline {
namespace {

TEST(FormatU16, FormatsTheConversionsTheTextsUse) {
  char16_t out[128];
  // Here %ls takes UTF-16 and %s takes UTF-8 bytes, which must come out as UTF-16.
  format_u16(out, 128, u"pasta:\n%ls\nc\u00F3digo %d, %u, 0x%08X, %s, 100%%", u"C:\\Vortal\u00EDne", -5, 42u,
             0xC0000005u, "a\xC3\xA7\xC3\xA3o");
  EXPECT_EQ(std::u16string(out), u"pasta:\nC:\\Vortal\u00EDne\nc\u00F3digo -5, 42, 0xC0000005, a\u00E7\u00E3o, 100%");
  format_u16(out, 128, u"%lu|%X|%08X", 4294967295ul, 255u, 1u);
  EXPECT_EQ(std::u16string(out), u"4294967295|FF|00000001");
}

TEST(FormatU16, CutsAtTheBufferAndAlwaysTerminates) {
  char16_t out[8];
  // The full text has 16 units; capacity 8 leaves 7 beside the terminator, so "abc" and four
  // digits remain and 7 is returned, not 16.
  EXPECT_EQ(format_u16(out, 8, u"abc%lsxyz", u"0123456789"), 7u);
  EXPECT_EQ(std::u16string(out), u"abc0123");
  EXPECT_EQ(format_u16(out, 1, u"abc"), 0u);
  EXPECT_EQ(out[0], 0);
  out[0] = u'z';
  EXPECT_EQ(format_u16(out, 0, u"abc"), 0u);
  EXPECT_EQ(out[0], u'z') << "a capacity of 0 writes nothing";
}

TEST(FormatClipped, KeepsWhatFitsAndSaysHowLongItIs) {
  struct row {
    std::size_t capacity;
    std::string_view text;
  };
  // The full text has 14 characters, so 15 is the smallest capacity that keeps it whole.
  const row rows[] = {{64, "entrada 42: ok"}, {15, "entrada 42: ok"}, {8, "entrada"}, {1, ""}};
  for (const row& r : rows) {
    char out[64];
    EXPECT_EQ(format_clipped(out, r.capacity, "entrada %d: %s", 42, "ok"), r.text.size()) << r.capacity;
    EXPECT_EQ(std::string_view(out), r.text) << r.capacity;
  }
  char out[4] = {'z', 0, 0, 0};
  EXPECT_EQ(format_clipped(out, 0, "abc"), 0u);
  EXPECT_EQ(out[0], 'z') << "a capacity of 0 writes nothing";
}

TEST(TextConversion, RoundTripsAndReplacesWhatIsMalformed) {
  std::u16string wide = u"a\u00E7\u20AC\U0001F600";
  EXPECT_EQ(utf16_to_utf8(wide), "a\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(utf8_to_utf16_lossy(utf16_to_utf8(wide)), wide);
  EXPECT_EQ(utf16_to_utf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx") << "unpaired surrogate";
  EXPECT_EQ(utf8_to_utf16_lossy("\xC3"), u"\uFFFD") << "truncated sequence";
  EXPECT_EQ(utf8_to_utf16_lossy("\xC0\xAF"), u"\uFFFD\uFFFD") << "overlong form";
  // Each of the three rejected bytes gives its own U+FFFD, not one for the whole sequence.
  EXPECT_EQ(utf8_to_utf16_lossy("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD") << "encoded surrogate";
}

}  // namespace
}  // namespace vortaline
