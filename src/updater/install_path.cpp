#include "updater/install_path.h"

#include "common/text.h"

namespace vortaline::updater {
namespace {

constexpr std::u16string_view long_path_prefix = u"\\\\?\\";

bool is_ascii_letter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

std::u16string_view trimmed(std::u16string_view text) {
  if (text.size() > 3 && text.substr(0, 4) == long_path_prefix) text.remove_prefix(4);
  // The size test keeps the backslash of a drive root: "C:\app\" becomes "C:\app", but "C:\"
  // stays.
  if (text.size() > 3 && text.back() == u'\\') text.remove_suffix(1);
  return text;
}

}  // namespace

bool is_absolute_drive_path(std::u16string_view text) {
  if (text.size() < 3 || !is_ascii_letter(text[0]) || text[1] != u':' || text[2] != u'\\') return false;
  if (text.size() == 3) return true;
  std::size_t start = 3;
  for (;;) {
    std::size_t end = text.find(u'\\', start);
    std::u16string_view component = text.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
    if (component.empty() || component == u"." || component == u"..") return false;
    for (char16_t c : component) {
      if (c == 0 || c == u'/' || c == u':') return false;
    }
    if (end == std::u16string_view::npos) return true;
    start = end + 1;
  }
}

bool is_inside_folder(std::u16string_view path, std::u16string_view folder) {
  path = trimmed(path);
  folder = trimmed(folder);
  if (!is_absolute_drive_path(path) || !is_absolute_drive_path(folder)) return false;
  bool root = folder.size() == 3;
  // A root already ends in its backslash, so one more unit is enough; any other folder needs a
  // backslash and one unit after it.
  if (path.size() < folder.size() + (root ? 1 : 2)) return false;
  for (std::size_t k = 0; k < folder.size(); ++k) {
    char16_t a = path[k], b = folder[k];
    if (a != b && !(is_ascii_letter(a) && ascii_lower(a) == ascii_lower(b))) return false;
  }
  // Without this test "C:\app2\x" would count as lying inside "C:\app".
  return root || path[folder.size()] == u'\\';
}

bool swap_paths_fit(std::size_t install_folder_units, std::string_view entry_path) {
  // Manifest paths are ASCII, so their bytes are their units; novo's name is the longer of the two.
  static_assert(novo_name.size() >= old_name.size());
  const std::size_t work_tree = install_folder_units + work_folder_name.size() + novo_name.size();
  const std::size_t last_slash = entry_path.rfind('/');
  const std::size_t folder_units = last_slash == std::string_view::npos ? 0 : 1 + last_slash;
  return work_tree + 1 + entry_path.size() <= installation::path_units_max &&
         work_tree + folder_units <= installation::created_folder_units_max;
}

}  // namespace vortaline::updater
