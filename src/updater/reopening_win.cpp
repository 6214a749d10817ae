// Reading the confirmation file from disk.
#include <windows.h>

#include "common/handle_win.h"
#include "updater/reopening.h"

namespace vortaline::updater {

bool check_confirmation_file(std::u16string_view path, const intent& order, std::uint64_t wait_started) {
  char expected[confirmation_text_capacity];
  const std::size_t expected_length = build_confirmation_text(order, expected);
  if (expected_length == 0) return false;
  std::u16string name(path);
  unique_handle file(CreateFileW(w(name), GENERIC_READ, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  char bytes[confirmation_read_limit];
  std::size_t total = 0;
  while (total < sizeof bytes) {
    DWORD got = 0;
    if (!ReadFile(file.get(), bytes + total, static_cast<DWORD>(sizeof bytes - total), &got, nullptr)) return false;
    if (got == 0) break;
    total += got;
  }
  FILETIME written{};
  if (!GetFileTime(file.get(), nullptr, nullptr, &written)) return false;
  const std::uint64_t last_write = (std::uint64_t(written.dwHighDateTime) << 32) | written.dwLowDateTime;
  return confirmation_matches(std::string_view(expected, expected_length), std::string_view(bytes, total), last_write,
                              wait_started);
}

}  // namespace vortaline::updater
