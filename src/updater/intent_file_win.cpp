// Reading the intent file from disk.
#include <windows.h>

#include "common/handle_win.h"
#include "updater/intent.h"
#include "updater/user_path_win.h"

namespace vortaline::updater {
namespace {

bool read_limited(std::u16string_view path, std::size_t limit, std::vector<char>& bytes, bool& whole) {
  bytes.clear();
  whole = false;
  std::u16string name(path);
  unique_handle file(CreateFileW(reinterpret_cast<const wchar_t*>(name.c_str()), GENERIC_READ, FILE_SHARE_READ,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | user_path_flags, nullptr));
  if (!file) return false;
  // One byte beyond the limit tells a file that is too large from one that fits exactly.
  bytes.resize(limit + 1);
  std::size_t total = 0;
  while (total < bytes.size()) {
    DWORD got = 0;
    if (!ReadFile(file.get(), bytes.data() + total, static_cast<DWORD>(bytes.size() - total), &got, nullptr)) {
      bytes.clear();
      return false;
    }
    if (got == 0) break;
    total += got;
  }
  bytes.resize(total);
  whole = total <= limit;
  return true;
}

}  // namespace

intent_result read_intent_file(std::u16string_view path, std::vector<char>& buffer, intent& out) {
  return load_intent(path, read_limited, buffer, out);
}

}  // namespace vortaline::updater
