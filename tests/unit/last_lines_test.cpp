/*
 * Checks the function that picks the end of a log text for display. It drops trailing line breaks,
 * keeps at most the requested number of lines, then cuts to a byte limit and marks the cut with a
 * leading ellipsis. The result goes into a caller's buffer with a closing NUL, and the tests reach
 * it through one helper that supplies the usual limits.
 */
#include "installation/last_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace vortaline::installation {
namespace {

std::string tail_of(const std::string& text, int lines = 12, std::size_t limit = 2000, std::size_t capacity = 2400) {
  // The buffer is filled with 0x7F so that a NUL found at position n must have been written by the
  // call.
  std::string out(capacity, '\x7F');
  std::size_t n = last_lines(text.data(), text.size(), lines, limit, out.data(), capacity);
  if (capacity == 0) return "";
  EXPECT_EQ(out[n], '\0');
  return out.substr(0, n);
}

std::string numbered_lines(int count, const std::string& end = "\r\n") {
  std::string text;
  for (int k = 1; k <= count; ++k) text += "linha " + std::to_string(k) + end;
  return text;
}

TEST(LastLines, KeepsTheLastLinesWithoutTrailingBreaks) {
  std::string expected;
  for (int k = 9; k <= 20; ++k) expected += "linha " + std::to_string(k) + (k < 20 ? "\r\n" : "");
  EXPECT_EQ(tail_of(numbered_lines(20)), expected);
  EXPECT_EQ(tail_of(numbered_lines(20) + "\r\n\n\r\n"), expected) << "trailing blank lines are not counted";
  EXPECT_EQ(tail_of(numbered_lines(3, "\n")), "linha 1\nlinha 2\nlinha 3") << "fewer lines than asked";
  EXPECT_EQ(tail_of("uma linha"), "uma linha");
}

TEST(LastLines, EmptySelectionsAndDegenerateArguments) {
  EXPECT_EQ(tail_of(""), "");
  EXPECT_EQ(tail_of("\r\n\r\n"), "");
  EXPECT_EQ(tail_of("abc", 0), "");
  EXPECT_EQ(tail_of("abc", -1), "");
  EXPECT_EQ(tail_of("abc", 12, 2000, 0), "");
  // Six characters need seven bytes with the NUL; at capacity 6 the result is empty, not
  // shortened.
  EXPECT_EQ(tail_of("abcdef", 12, 2000, 6), "") << "text and NUL must fit the capacity";
  EXPECT_EQ(tail_of("abcdef", 12, 2000, 7), "abcdef");
}

TEST(LastLines, LongTailsAreCutToTheByteLimitOnACharacterBoundary) {
  // Twelve lines of 300 bytes each, made of two-byte characters: the cut falls inside one.
  std::string line;
  for (int k = 0; k < 150; ++k) line += "\xC3\xA7";  // ç
  std::string text;
  for (int k = 0; k < 12; ++k) text += line + "\r\n";
  std::string tail = tail_of(text);
  // These three bytes are the UTF-8 ellipsis. They are not counted in the 2000-byte limit, so a
  // cut tail can take 2003 bytes plus the NUL.
  ASSERT_EQ(tail.substr(0, 3), "\xE2\x80\xA6");
  std::string kept = tail.substr(3);
  EXPECT_LE(kept.size(), 2000u);
  EXPECT_GE(kept.size(), 1999u);
  EXPECT_NE(static_cast<unsigned char>(kept[0]) & 0xC0, 0x80) << "starts on a character";
  // The closing CR LF is removed first because the tail does not contain it; what was kept must
  // then be an exact suffix.
  std::string body = text.substr(0, text.size() - 2);
  EXPECT_EQ(body.substr(body.size() - kept.size()), kept);

  std::string ascii(2500, 'x');
  EXPECT_EQ(tail_of(ascii), "\xE2\x80\xA6" + std::string(2000, 'x'));
  EXPECT_EQ(tail_of(std::string(2000, 'y')), std::string(2000, 'y')) << "exactly at the limit: no prefix";
}

}  // namespace
}  // namespace vortaline::installation
