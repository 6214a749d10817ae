/*
 * Builds a Windows command line one argument at a time: each is quoted into a scratch buffer, then
 * copied behind a separating space. The caller's length is the state kept between calls and moves
 * only after both capacity checks pass. A result of 0 can mean failure because even an empty
 * argument yields two quotes.
 */
#include "common/command_line.h"

#include <vector>

namespace vortaline {
namespace {

bool needs_quotes(std::u16string_view arg) {
  if (arg.empty()) return true;
  for (char16_t c : arg) {
    if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'"') return true;
  }
  return false;
}

}  // namespace

std::size_t quote_argument(std::u16string_view arg, char16_t* out) {
  std::size_t n = 0;
  auto put = [&](char16_t c) {
    if (n < quoted_argument_capacity) out[n] = c;
    // Counts past the capacity too, so the final check sees the overflow.
    ++n;
  };
  if (!needs_quotes(arg)) {
    for (char16_t c : arg) put(c);
  } else {
    put(u'"');
    std::size_t backslashes = 0;
    for (char16_t c : arg) {
      if (c == u'\\') {
        ++backslashes;
        continue;
      }
      // Backslashes count double only where a quote follows them.
      std::size_t run = c == u'"' ? 2 * backslashes + 1 : backslashes;
      for (std::size_t k = 0; k < run; ++k) put(u'\\');
      put(c);
      backslashes = 0;
    }
    for (std::size_t k = 0; k < 2 * backslashes; ++k) put(u'\\');
    put(u'"');
  }
  if (n + 1 > quoted_argument_capacity) return 0;
  out[n] = 0;
  return n;
}

bool append_argument(char16_t* line, std::size_t& length, std::u16string_view arg) {
  std::vector<char16_t> quoted(quoted_argument_capacity);
  std::size_t n = quote_argument(arg, quoted.data());
  if (n == 0) return false;
  std::size_t separator = length == 0 ? 0 : 1;
  if (length + separator + n + 1 > command_line_capacity) return false;
  if (separator) line[length++] = u' ';
  for (std::size_t k = 0; k < n; ++k) line[length++] = quoted[k];
  line[length] = 0;
  return true;
}

}  // namespace vortaline
