/*
 * Checks how arguments are quoted and joined into one command line by the backslash and quote
 * rules of Windows. Text that does not fit gives length 0, and a refused append leaves the line as
 * it was.
 */
#include "common/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vortaline {
namespace {

std::u16string quote_of(std::u16string_view arg) {
  std::vector<char16_t> out(quoted_argument_capacity);
  std::size_t n = quote_argument(arg, out.data());
  return std::u16string(out.data(), n);
}

TEST(QuoteArgument, QuotesOnlyWhatNeedsIt) {
  struct row {
    std::u16string_view in, out;
  };
  // Backslashes are doubled just in front of a quote, the closing one included, so a trailing one
  // becomes two, while those before other characters stay single.
  const row rows[] = {
      {u"plain", u"plain"},
      {u"C:\\dir\\", u"C:\\dir\\"},
      {u"", u"\"\""},
      {u"a b", u"\"a b\""},
      {u"a\tb", u"\"a\tb\""},
      {u"a\vb", u"\"a\vb\""},
      {u"a\nb", u"\"a\nb\""},
      {u"C:\\dir with space\\", u"\"C:\\dir with space\\\\\""},
      {u"a\"b", u"\"a\\\"b\""},
      {u"a\\\"b", u"\"a\\\\\\\"b\""},
      {u"a\\\\b c", u"\"a\\\\b c\""},
  };
  for (const row& r : rows) EXPECT_EQ(quote_of(r.in), r.out);
}

TEST(QuoteArgument, FailsWhenTheQuotedTextDoesNotFit) {
  EXPECT_EQ(quote_of(std::u16string(32767, u'a')).size(), 32767u);
  EXPECT_EQ(quote_of(std::u16string(32768, u'a')), u"");
  // 32766 characters would fit, but two quotes make 32768, one too many.
  EXPECT_EQ(quote_of(std::u16string(32765, u'a') + u" "), u"") << "quotes push it over";
}

TEST(AppendArgument, SeparatesWithOneSpaceAndRefusesOverflow) {
  std::vector<char16_t> line(command_line_capacity);
  std::size_t length = 0;
  ASSERT_TRUE(append_argument(line.data(), length, u"a"));
  ASSERT_TRUE(append_argument(line.data(), length, u"b c"));
  EXPECT_EQ(std::u16string(line.data(), length), u"a \"b c\"");
  std::u16string big(30000, u'x');
  // Fills the line until an append is refused.
  while (append_argument(line.data(), length, big)) {
  }
  std::size_t before = length;
  EXPECT_FALSE(append_argument(line.data(), length, big));
  EXPECT_EQ(length, before);
  EXPECT_LT(length, command_line_capacity);
}

}  // namespace
}  // namespace vortaline
