/*
 * Judges paths by their text alone, without asking the file system. Both public checks walk a path
 * component by component and stop at the first one that breaks a rule; Windows paths are split at
 * backslashes and manifest paths at slashes. They share one device-name test, a template over the
 * character type, so UTF-16 and byte text follow the same rules. Nothing is normalised or kept
 * between calls.
 */
#include "updater/path_rules.h"

#include <cstdint>
#include <type_traits>

namespace vortaline::updater {
namespace {

// The digits Windows takes after COM and LPT: 1 to 9, and the superscripts 1, 2 and 3 (U+00B9,
// U+00B2, U+00B3), which it also opens as those devices.
bool device_digit(std::uint32_t u) { return (u >= '1' && u <= '9') || u == 0xB9 || u == 0xB2 || u == 0xB3; }

template <typename Char>
bool reserved_device_name(std::basic_string_view<Char> component) {
  // Cut at the first dot, not the last: "nul.tar.gz" gives "nul". Without a dot the whole
  // component is the stem.
  std::size_t dot = component.find(Char('.'));
  std::basic_string_view<Char> stem = component.substr(0, dot);
  while (!stem.empty() && stem.back() == Char(' ')) stem.remove_suffix(1);
  // The names run from "con" (3) to "conout$" (7); the upper bound also keeps the loop inside
  // folded.
  if (stem.size() < 3 || stem.size() > 7) return false;
  char folded[7];
  std::uint32_t last = 0;
  for (std::size_t k = 0; k < stem.size(); ++k) {
    // Made unsigned first, so that a byte such as 0xB9 becomes 185 instead of a huge sign-extended
    // value.
    auto u = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Char>>(stem[k]));
    last = u;
    // Only UTF-16 text can hold a superscript digit, and only as the last unit of a COM or LPT name.
    if (u > 126 && !(sizeof(Char) > 1 && k == 3 && stem.size() == 4 && device_digit(u))) return false;
    folded[k] = static_cast<char>((u >= 'A' && u <= 'Z') ? u + 32 : u);
  }
  std::string_view name(folded, stem.size());
  if (name == "con" || name == "prn" || name == "aux" || name == "nul") return true;
  if (name == "conin$" || name == "conout$") return true;  // the console's input and output
  // The digit is tested through last, which keeps the full unit, since folded narrows a
  // superscript to a char. "COM1" is reserved, "com0" is not.
  if (name.size() == 4 && (name.substr(0, 3) == "com" || name.substr(0, 3) == "lpt")) return device_digit(last);
  return false;
}

bool is_forbidden_unit(char16_t u) {
  if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) return true;
  switch (u) {
    case u'"': case u'*': case u'/': case u':': case u'<': case u'>': case u'?': case u'|':
      return true;
    default:
      return false;
  }
}

bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

bool check_windows_component(std::u16string_view c) {
  // The trailing dot rule also refuses "." and "..".
  if (c.empty() || c.back() == u' ' || c.back() == u'.') return false;
  if (is_reserved_device_name(c)) return false;
  for (std::size_t k = 0; k < c.size(); ++k) {
    char16_t u = c[k];
    // A low surrogate met here has no high one before it, because valid pairs are skipped as a
    // whole below.
    if (is_forbidden_unit(u) || is_low_surrogate(u)) return false;
    if (is_high_surrogate(u)) {
      if (k + 1 >= c.size() || !is_low_surrogate(c[k + 1])) return false;
      ++k;
    }
  }
  return true;
}

bool is_path_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

}  // namespace

bool is_reserved_device_name(std::u16string_view component) { return reserved_device_name(component); }
bool is_reserved_device_name(std::string_view component) { return reserved_device_name(component); }

bool check_windows_path(std::u16string_view path) {
  // Checked first, so that the three units read below exist and at least one follows them.
  if (path.size() < windows_path_min_units || path.size() > windows_path_max_units) return false;
  char16_t drive = path[0];
  if (!((drive >= u'A' && drive <= u'Z') || (drive >= u'a' && drive <= u'z')) || path[1] != u':' || path[2] != u'\\') {
    return false;
  }
  std::u16string_view rest = path.substr(3);
  while (true) {
    std::size_t sep = rest.find(u'\\');
    // A trailing or doubled backslash leaves an empty component, which is refused: "C:\a\" fails
    // on its second one.
    if (!check_windows_component(rest.substr(0, sep))) return false;
    if (sep == std::u16string_view::npos) return true;
    rest = rest.substr(sep + 1);
  }
}

bool check_manifest_path(std::string_view path) {
  std::size_t count = 0;
  std::string_view rest = path;
  while (true) {
    std::size_t sep = rest.find('/');
    std::string_view c = rest.substr(0, sep);
    if (c.empty() || c.size() > manifest_component_max) return false;
    for (char b : c) {
      if (!is_path_byte(b)) return false;
    }
    if (c == "." || c == ".." || c.back() == '.' || is_reserved_device_name(c)) return false;
    // Compared exactly, so "App/x" is refused although Windows ignores case.
    if (count == 0 && c != "app" && c != "drivers") return false;
    ++count;
    if (sep == std::string_view::npos) break;
    rest = rest.substr(sep + 1);
  }
  // A bare "app" counts 1 and is refused; "app/x.dll" counts 2 and passes.
  return count >= 2;
}

// Only A to Z are folded, by adding 32; other bytes must be identical.
bool same_path_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    char x = a[k], y = b[k];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace vortaline::updater
