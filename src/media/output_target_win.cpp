#include "common/handle_win.h"
#include "media/output_target.h"

namespace vortaline::media {

bool output_is_not_a_file(const os_string& path) {
  if (windows_device_path(path)) return true;
  // No access asked for, every kind of sharing allowed: the open examines the object without
  // disturbing a program that holds it; folders open only with backup semantics.
  unique_handle object(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!object) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
  if (GetFileType(object.get()) != FILE_TYPE_DISK) return true;
  BY_HANDLE_FILE_INFORMATION information{};
  return GetFileInformationByHandle(object.get(), &information) &&
         (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace vortaline::media
