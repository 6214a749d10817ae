/*
 * Tells what kind of place an install folder is and whether an update may work there. Write access
 * is tested by really creating a file, and Program Files membership by comparing the path the
 * system resolves. classify_install_location and update_location_allowed combine both answers, the
 * second also weighing whether the process is elevated.
 */
#include "updater/install_location_win.h"

#include <shlobj.h>

#include <cstdint>
#include <vector>

#include "common/random_token_win.h"
#include "common/text.h"
#include "updater/folder_access_win.h"
#include "updater/install_path.h"
#include "updater/internal_location.h"
#include "updater/work_folder_win.h"

namespace vortaline::updater {
namespace {

constexpr std::u16string_view probe_prefix = u".vortaline-sonda-";
constexpr std::u16string_view probe_subfolders[] = {u"\\app", u"\\drivers", u"\\.atualizacao"};
constexpr std::size_t system_folder_capacity = 260;
constexpr std::size_t final_path_capacity = 32768;

enum class probe_result { created, denied, missing, other };

probe_result probe(const std::u16string& location) {
  // The random name together with CREATE_NEW means that an existing file is never opened, and so
  // never deleted on close.
  const std::u16string path = location + u"\\" + std::u16string(probe_prefix) + ascii_to_utf16(random_hex_token());
  // Delete-on-close: the system removes the probe when the handle goes.
  unique_handle file(CreateFileW(w(path), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  // Read before any other call can replace it; it matters only when the open failed.
  DWORD error = GetLastError();
  if (file) return probe_result::created;
  if (error == ERROR_ACCESS_DENIED) return probe_result::denied;
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return probe_result::missing;
  return probe_result::other;
}

}  // namespace

bool install_writable_by_user(const std::u16string& install_folder) {
  probe_result first = probe(install_folder);
  if (first != probe_result::denied) return true;  // created, other, or a missing install folder
  // A subfolder can grant more than its parent, so a denied install folder does not settle the
  // answer. Denied and missing subfolders are passed over; any other failure counts as writable.
  for (std::u16string_view sub : probe_subfolders) {
    probe_result r = probe(install_folder + std::u16string(sub));
    if (r == probe_result::created || r == probe_result::other) return true;
  }
  return false;
}

bool in_program_files(const std::u16string& install_folder) {
  wchar_t windows[system_folder_capacity];
  UINT n = GetSystemWindowsDirectoryW(windows, system_folder_capacity);
  // On success n is the length without the terminator; when the buffer is too small it is the size
  // needed, and the buffer must not be used.
  if (n < 3 || n >= system_folder_capacity || windows[1] != L':') return false;
  std::u16string prefix(1, static_cast<char16_t>(windows[0]));
  prefix += u":\\Program Files";
  std::u16string resolved = final_path(install_folder);
  // Because links are resolved first, a link under Program Files that leads elsewhere does not
  // count. "C:\Program Files (x86)\X" is refused too, since a space follows the prefix where a
  // backslash must.
  return !resolved.empty() && is_inside_folder(resolved, prefix);
}

install_location classify_install_location(const std::u16string& install_folder) {
  // Write access is asked first, so a folder under Program Files that the process can write to is
  // still per_user.
  if (install_writable_by_user(install_folder)) return install_location::per_user;
  return in_program_files(install_folder) ? install_location::protected_folder : install_location::unprotected;
}

bool update_location_allowed(const std::u16string& install_folder) {
  if (in_program_files(install_folder)) {
    // Elevated, the update would act with an administrator's rights on whatever a user could
    // plant or re-point here.
    return !IsUserAnAdmin() || only_administrators_can_change(install_folder);
  }
  if (IsUserAnAdmin()) return false;
  return install_writable_by_user(install_folder);
}

std::u16string settled_install_folder(const std::u16string& module_path) {
  // When the module's path cannot be resolved, the empty final path makes the called overload
  // return empty.
  return settled_install_folder(module_path, final_path(module_path), windows_tree_ops());
}

std::u16string final_path(HANDLE open_file) {
  std::vector<wchar_t> buffer(final_path_capacity);
  DWORD n = GetFinalPathNameByHandleW(open_file, buffer.data(), final_path_capacity, 0);
  // Zero is a failure, and a value of at least the capacity is the size needed, with no usable
  // path in the buffer.
  if (n < 1 || n >= final_path_capacity) return {};
  return std::u16string(as_u16(buffer.data()), n);
}

std::u16string final_path(const std::u16string& path) {
  // Backup semantics are required to open a folder. Without the flag that opens a reparse point
  // itself, the open follows links to their target.
  unique_handle file(CreateFileW(w(path), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return {};
  return final_path(file.get());
}

}  // namespace vortaline::updater
