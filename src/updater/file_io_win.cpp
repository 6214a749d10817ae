/*
 * Reads and replaces whole files and opens files by Win32 calls, reporting failure as false or an
 * invalid handle. The reader and the link check work on a handle the caller has opened and leave
 * it open. The writer and the opener take paths: one hands the replacement to write_file_durably,
 * the other repeats CreateFileW under retry_brief_holds.
 */
#include "updater/file_io_win.h"

#include <algorithm>

#include "common/handle_win.h"
#include "updater/brief_holds.h"
#include "updater/user_path_win.h"

namespace vortaline::updater {

bool read_whole_file(HANDLE file, std::size_t limit, std::vector<char>& out, std::size_t& size) {
  LARGE_INTEGER file_size;
  if (!GetFileSizeEx(file, &file_size) || file_size.QuadPart < 0 ||
      static_cast<unsigned long long>(file_size.QuadPart) > limit) {
    return false;
  }
  size = static_cast<std::size_t>(file_size.QuadPart);
  out.assign(size + 1, 0);
  std::size_t done = 0;
  while (done < size) {
    DWORD piece = static_cast<DWORD>(std::min(size - done, io_piece));
    DWORD got = 0;
    // A read of zero bytes before size is reached means the file shrank after it was measured;
    // failing here also keeps the loop from spinning forever.
    if (!ReadFile(file, out.data() + done, piece, &got, nullptr) || got == 0) return false;
    done += got;
  }
  out[size] = 0;
  return true;
}

bool is_single_plain_file(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return false;
  return info.nNumberOfLinks == 1 &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

bool write_file_atomically(const std::u16string& path, const void* bytes, std::size_t length) {
  const std::u16string temporary = path + u".tmp";
  return write_file_durably(as_wide(path.c_str()), as_wide(temporary.c_str()), bytes, length, user_path_flags);
}

HANDLE create_file_waiting_holds(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD error = 0;
  retry_brief_holds(
      [&] {
        file = CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
        // Saved at once, because later calls such as Sleep may change the thread's last error; the
        // retry reads this copy.
        error = file == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        return file != INVALID_HANDLE_VALUE;
      },
      [&] { return error; }, [](std::uint32_t ms) { Sleep(ms); });
  if (file == INVALID_HANDLE_VALUE) SetLastError(error);
  return file;
}

}  // namespace vortaline::updater
