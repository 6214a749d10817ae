#include "updater/file_io_win.h"

#include <algorithm>

#include "common/handle_win.h"
#include "updater/user_path_win.h"

namespace vortaline::updater {

bool write_all(HANDLE file, const void* bytes, std::size_t length) {
  const char* at = static_cast<const char*>(bytes);
  while (length > 0) {
    DWORD piece = static_cast<DWORD>(std::min(length, io_piece));
    DWORD written = 0;
    if (!WriteFile(file, at, piece, &written, nullptr)) return false;
    if (written == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    at += written;
    length -= written;
  }
  return true;
}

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
    if (!ReadFile(file, out.data() + done, piece, &got, nullptr) || got == 0) return false;
    done += got;
  }
  out[size] = 0;
  return true;
}

namespace {

HANDLE create_new_file(const wchar_t* path) {
  return CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | user_path_flags, nullptr);
}

HANDLE create_fresh(const wchar_t* path) {
  HANDLE file = create_new_file(path);
  if (file != INVALID_HANDLE_VALUE) return file;
  DWORD error = GetLastError();
  if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return file;
  // DeleteFileW removes a link or this one name, never what it leads to.
  if (!DeleteFileW(path)) return INVALID_HANDLE_VALUE;
  return create_new_file(path);
}

}  // namespace

bool is_single_plain_file(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return false;
  return info.nNumberOfLinks == 1 &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

bool write_file_atomically(const std::u16string& path, const void* bytes, std::size_t length) {
  const std::u16string temporary = path + u".tmp";
  const wchar_t* temp_name = as_wide(temporary.c_str());
  bool written;
  {
    unique_handle file(create_fresh(temp_name));
    if (!file) return false;
    written = write_all(file.get(), bytes, length) && FlushFileBuffers(file.get());
  }
  if (written && MoveFileExW(temp_name, as_wide(path.c_str()), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  DWORD error = GetLastError();
  DeleteFileW(temp_name);
  SetLastError(error);
  return false;
}

}  // namespace vortaline::updater
