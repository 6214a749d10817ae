/*
 * Compares two paths as text first and opens the files only when the text differs. Each file stays
 * open just long enough to read its identity, and one that cannot be opened or queried makes the
 * answer false.
 */
#include "installation/file_identity_win.h"

#include <windows.h>

#include <cstring>

#include "common/handle_win.h"

namespace vortaline::installation {
namespace {

struct file_identity {
  bool known = false;
  bool has_id = false;  // FileIdInfo: volume serial and 128-bit id
  FILE_ID_INFO id{};
  BY_HANDLE_FILE_INFORMATION info{};  // the older volume serial and 64-bit index
};

file_identity identity_of(const std::wstring& path) {
  file_identity identity;
  // Backup semantics let the call open a folder as well; attribute access is enough for both
  // queries.
  unique_handle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return identity;
  identity.has_id = GetFileInformationByHandleEx(file.get(), FileIdInfo, &identity.id, sizeof identity.id) != 0;
  identity.known = GetFileInformationByHandle(file.get(), &identity.info) != 0 || identity.has_id;
  return identity;
}

}  // namespace

bool same_file(const std::wstring& a, const std::wstring& b) {
  // Equal text counts as the same file even when nothing exists at that path.
  if (CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
      CSTR_EQUAL) {
    return true;
  }
  const file_identity x = identity_of(a);
  const file_identity y = identity_of(b);
  if (!x.known || !y.known) return false;
  // The 128-bit ids are used only when both sides have one, so an id is never compared with an
  // index.
  if (x.has_id && y.has_id) {
    return x.id.VolumeSerialNumber == y.id.VolumeSerialNumber &&
           std::memcmp(&x.id.FileId, &y.id.FileId, sizeof x.id.FileId) == 0;
  }
  return x.info.dwVolumeSerialNumber == y.info.dwVolumeSerialNumber && x.info.nFileIndexHigh == y.info.nFileIndexHigh &&
         x.info.nFileIndexLow == y.info.nFileIndexLow;
}

}  // namespace vortaline::installation
