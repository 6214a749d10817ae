#include <windows.h>

#include "common/system_directory_win.h"

namespace vortaline {

bool use_system_directory() {
  wchar_t folder[MAX_PATH];
  UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  if (n < 1 || n > MAX_PATH - 1) return false;
  return SetCurrentDirectoryW(folder) != 0;
}

}  // namespace vortaline
