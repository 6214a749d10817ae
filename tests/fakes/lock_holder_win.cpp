// Holds something another update process would need, until it is killed (or two minutes pass,
// or the hold time given last, in milliseconds):
//   lock_holder lock <install folder> <ready file>          takes the install folder's update lock
//   lock_holder open <file> <ready file> [ms]               keeps the file open, sharing reading only
//   lock_holder shared <file> <ready file> [ms]             keeps the file open, sharing reading and writing
//   lock_holder exclusive <file> <ready file> [ms]          keeps the file open, sharing nothing
// Once it holds it, it writes the ready file ("1"; for "lock", the take_update_lock result).
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/handle_win.h"
#include "updater/work_folder_win.h"

namespace {

constexpr DWORD longest_hold_ms = 120000;

void write_ready(const wchar_t* path, const std::string& text) {
  vortaline::unique_handle file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (file) WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using namespace vortaline;
  if (argc != 4 && argc != 5) return 2;
  const DWORD hold_ms = argc == 5 ? static_cast<DWORD>(std::wcstoul(argv[4], nullptr, 10)) : longest_hold_ms;
  if (std::wcscmp(argv[1], L"lock") == 0) {
    updater::update_paths paths = updater::make_update_paths(as_u16(argv[2]));
    int taken = static_cast<int>(updater::take_update_lock(paths));
    write_ready(argv[3], std::to_string(taken));
    Sleep(longest_hold_ms);
    return 0;
  }
  const bool exclusive = std::wcscmp(argv[1], L"exclusive") == 0;
  const bool shared = std::wcscmp(argv[1], L"shared") == 0;
  if (exclusive || shared || std::wcscmp(argv[1], L"open") == 0) {
    DWORD sharing = exclusive ? 0 : (shared ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ);
    unique_handle held(CreateFileW(argv[2], GENERIC_READ, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!held) return 3;
    write_ready(argv[3], "1");
    Sleep(hold_ms);
    return 0;
  }
  return 2;
}
