#pragma once
// Conversions between the program's two text forms: UTF-16 for paths, command lines and
// message boxes; UTF-8 for the log and every file and wire format.
#include <string>
#include <string_view>

namespace vortaline {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// UTF-8 to UTF-16 for display; every malformed sequence becomes U+FFFD.
std::u16string utf8_to_utf16_lossy(std::string_view text);

// An ASCII string literal as UTF-16 (for tests and fixed names).
std::u16string ascii_to_utf16(std::string_view text);

inline char16_t ascii_lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// Equal, with ASCII letters compared without regard to case and every other unit exactly (how
// the file system compares the names this program makes).
inline bool same_ignoring_ascii_case(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (ascii_lower(a[k]) != ascii_lower(b[k])) return false;
  }
  return true;
}

}  // namespace vortaline
