/*
 * Derives the user's program folder from one environment variable, without creating it.
 */
#include "installation/local_folder_win.h"

#include <windows.h>

#include <vector>

namespace vortaline::installation {
namespace {

constexpr DWORD environment_buffer = 32768;

}  // namespace

std::wstring local_program_folder() {
  std::vector<wchar_t> base(environment_buffer);
  DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", base.data(), environment_buffer);
  // On success the count leaves out the NUL; a value above 32767 is the size a longer variable
  // would need.
  if (n < 1 || n > environment_buffer - 1) return {};
  return std::wstring(base.data(), n) + L"\\Vortaline";
}

}  // namespace vortaline::installation
