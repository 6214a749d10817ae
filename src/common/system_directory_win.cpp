/*
 * Both functions report failure as false; the caller's folder string is assigned only on success.
 */
#include <windows.h>

#include "common/system_directory_win.h"

#include "common/handle_win.h"

namespace vortaline {

bool system_folder(std::u16string& folder) {
  wchar_t buffer[MAX_PATH];
  UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
  // For a buffer that is too small, n is the size required, not a length written.
  if (n < 1 || n > MAX_PATH - 1) return false;
  folder.assign(as_u16(buffer), n);
  return true;
}

bool use_system_directory() {
  std::u16string folder;
  return system_folder(folder) && SetCurrentDirectoryW(w(folder)) != 0;
}

}  // namespace vortaline
