// The same rule guards the manifest's entries; the journal re-checks it because the journal is
// read back from disk, where anything may have changed it.
#include "updater/journal_path.h"

#include <cstddef>

namespace vortaline::updater {
namespace {

// A component of exactly 120 bytes still passes; the limit counts bytes, which equal characters
// here because is_component_byte admits ASCII only.
constexpr std::size_t component_limit = 120;

bool is_component_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// CON, PRN, AUX, NUL, COM1..9 and LPT1..9 name devices whatever extension follows.
bool is_reserved_device_name(std::string_view component) {
  // Nothing stands before the first dot of a name like ".nul", so it has no stem that could name a
  // device.
  if (!component.empty() && component.front() == '.') return false;
  // The stem ends at the first dot, not the last: "nul.tar.gz" gives "nul" and is refused, while
  // "null.txt" gives "null" and passes.
  std::string_view stem = component.substr(0, component.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  if (stem.size() != 3 && stem.size() != 4) return false;
  char s[4] = {};
  for (std::size_t k = 0; k < stem.size(); ++k) {
    if (static_cast<unsigned char>(stem[k]) > 126) return false;
    s[k] = fold(stem[k]);
  }
  std::string_view folded(s, stem.size());
  if (folded == "con" || folded == "prn" || folded == "aux" || folded == "nul") return true;
  // "COM7.log" folds to "com7" and is reserved, "com0" is not, and "com10" has already left at the
  // length test.
  return stem.size() == 4 && (folded.substr(0, 3) == "com" || folded.substr(0, 3) == "lpt") && s[3] >= '1' &&
         s[3] <= '9';
}

bool is_valid_component(std::string_view component) {
  if (component.empty() || component.size() > component_limit) return false;
  for (char c : component) {
    if (!is_component_byte(c)) return false;
  }
  // Windows drops trailing dots when it opens a name, so "app/x." would reach the same file as
  // "app/x".
  if (component == "." || component == ".." || component.back() == '.') return false;
  return !is_reserved_device_name(component);
}

}  // namespace

bool is_update_relative_path(std::string_view path) {
  if (path.empty()) return false;
  std::size_t count = 0;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = path.find('/', start);
    // A leading, doubled or trailing slash yields an empty component, which is_valid_component
    // refuses: "app/" fails on its second pass.
    std::string_view component = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!is_valid_component(component)) return false;
    if (count == 0 && component != "app" && component != "drivers") return false;
    ++count;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return count >= 2;
}

}  // namespace vortaline::updater
