/*
 * Feeds UTF-16 paths to a batch that keeps the ones it can carry as UTF-8, in order, and counts
 * the others. A path is either stored, counted as not transportable or counted as over the limit,
 * and named() is the sum of the three. The order of the checks shows in the counts: a missing path
 * first, then the limit of 1000, then the conversion.
 */
#include "launcher/file_batch.h"

#include <gtest/gtest.h>

namespace vortaline::launcher {
namespace {

TEST(FileBatch, ConvertsStrictlyAndCountsWhatCannotTravel) {
  struct row {
    const char* name;
    std::u16string in;
    bool ok;
    std::string out;
  };
  // U+1D11E is the pair D834 DD1E and becomes four UTF-8 bytes; either half alone is refused. The
  // NUL row passes its length of 6, since the string would otherwise end at the NUL and convert
  // without trouble.
  const row rows[] = {
      {"ascii", u"C:\\a.txt", true, "C:\\a.txt"},
      {"accent", u"C:\\ação.txt", true, "C:\\a\xC3\xA7\xC3\xA3o.txt"},
      {"outside the BMP", u"C:\\\U0001D11E", true, "C:\\\xF0\x9D\x84\x9E"},
      {"lone high surrogate", std::u16string(u"C:\\") + char16_t(0xD834) + u"x", false, ""},
      {"high surrogate at the end", std::u16string(u"C:\\") + char16_t(0xD834), false, ""},
      {"lone low surrogate", std::u16string(u"C:\\") + char16_t(0xDD1E), false, ""},
      {"NUL unit", std::u16string(u"C:\\a\0b", 6), false, ""},
  };
  for (const row& r : rows) {
    std::string out;
    EXPECT_EQ(utf16_to_utf8_strict(r.in, out), r.ok) << r.name;
    if (r.ok) {
      EXPECT_EQ(out, r.out) << r.name;
    }

    file_batch batch;
    add_to_batch(batch, std::u16string_view(r.in));
    EXPECT_EQ(batch.accepted(), r.ok ? 1 : 0) << r.name;
    EXPECT_EQ(batch.not_transportable, r.ok ? 0 : 1) << r.name;
  }
}

TEST(FileBatch, KeepsOrderAndCountsTheArgumentsAfterTheThousandth) {
  file_batch batch;
  add_to_batch(batch, std::nullopt);  // full path not obtainable
  // The names repeat every 26 paths and all 1000 are still accepted, so duplicates are not merged.
  for (int k = 0; k < 1000; ++k) add_to_batch(batch, std::u16string(u"C:\\f") + char16_t(u'a' + k % 26));
  std::u16string lone(1, char16_t(0xDC00));
  add_to_batch(batch, std::u16string_view(lone));  // over the limit, though it could not travel anyway
  add_to_batch(batch, std::u16string_view(u"C:\\late"));
  add_to_batch(batch, std::nullopt);  // not obtainable still counts as not transportable
  EXPECT_EQ(batch.accepted(), 1000);
  EXPECT_EQ(batch.over_limit, 2);
  EXPECT_EQ(batch.not_transportable, 2);
  EXPECT_EQ(batch.named(), 1004);
  // The missing path at the start takes no slot, so index 1 holds the second real path.
  EXPECT_EQ(batch.paths[1], "C:\\fb");
}

TEST(FileBatch, APathWithALineBreakIsLeftOutAloneInsteadOfBreakingTheList) {
  file_batch batch;
  add_to_batch(batch, std::u16string_view(u"C:\\a\nb"));
  add_to_batch(batch, std::u16string_view(u"C:\\ok"));
  EXPECT_EQ(batch.paths, std::vector<std::string>{"C:\\ok"});
  EXPECT_EQ(batch.not_transportable, 1);
}

}  // namespace
}  // namespace vortaline::launcher
