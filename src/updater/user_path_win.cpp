#include "updater/user_path_win.h"

#include "common/handle_win.h"
#include "updater/install_location_win.h"
#include "updater/internal_location.h"
#include "updater/work_folder_win.h"

namespace vortaline::updater {

std::u16string settled_user_folder(const std::u16string& path) {
  if (path.empty() || path.back() == u'\\') return {};
  unique_handle folder(CreateFileW(w(path), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | user_path_flags, nullptr));
  if (!folder) return {};
  const std::u16string resolved = final_path(folder.get());
  if (resolved.empty()) return {};
  // The folder settles as a program's folder does: a stand-in name below it makes the folder
  // itself one of the components checked.
  if (settled_install_folder(path + u"\\-", resolved + u"\\-", windows_tree_ops()).empty()) return {};
  return resolved;
}

std::u16string settled_user_file(const std::u16string& path) {
  const std::size_t last = path.rfind(u'\\');
  if (last == std::u16string::npos || last + 1 == path.size()) return {};
  const std::u16string folder = settled_user_folder(path.substr(0, last));
  if (folder.empty()) return {};
  return folder + path.substr(last);
}

}  // namespace vortaline::updater
