/*
 * Derives the install folder from the running module's resolved path, and answers with an empty
 * string unless that path is a plain drive path, equals the path the program was started by and
 * has no reparse point along it.
 */
#include "updater/internal_location.h"

#include "common/text.h"
#include "updater/install_path.h"

namespace vortaline::updater {
namespace {

constexpr std::u16string_view long_path_prefix = u"\\\\?\\";
constexpr std::size_t drive_root_length = 3;  // "C:\"

}  // namespace

std::u16string settled_install_folder(std::u16string_view module_path, std::u16string_view final_module_path,
                                      const tree_ops& links) {
  if (final_module_path.substr(0, long_path_prefix.size()) == long_path_prefix) {
    final_module_path.remove_prefix(long_path_prefix.size());
  }
  if (!is_absolute_drive_path(final_module_path) || !same_ignoring_ascii_case(module_path, final_module_path)) return {};
  std::size_t last = final_module_path.rfind(u'\\');
  // For "C:\app.exe" the last backslash is at 2, so it is refused; for "C:\a\app.exe" it is at 4
  // and the folder is "C:\a".
  if (last < drive_root_length) return {};  // a program in the drive root has no install folder of its own
  if (!no_reparse_in_path(links, final_module_path, drive_root_length)) return {};
  return std::u16string(final_module_path.substr(0, last));
}

}  // namespace vortaline::updater
