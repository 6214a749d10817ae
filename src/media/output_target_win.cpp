#include "common/handle_win.h"
#include "media/output_target.h"

namespace vortaline::media {

bool output_is_not_a_file(const os_string& path) {
  if (windows_device_path(path)) return true;
  // No access asked for, every kind of sharing allowed: the open examines the object without
  // disturbing a program that holds it; folders open only with backup semantics. The object is
  // examined as the move will treat it: MoveFileExW replaces a link itself, never what it names.
  unique_handle object(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!object) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
  if (GetFileType(object.get()) != FILE_TYPE_DISK) return true;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(object.get(), FileAttributeTagInfo, &tag, sizeof tag)) return false;
  if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
  // A link (a symbolic link or a mount point: a name that stands for another) is refused; other
  // reparse points, such as a synced cloud file, are files the move replaces like any other.
  return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag.ReparseTag);
}

}  // namespace vortaline::media
