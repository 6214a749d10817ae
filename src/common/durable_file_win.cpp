#include "common/durable_file_win.h"

#include <algorithm>

#include "common/handle_win.h"

namespace vortaline {

bool write_all(HANDLE file, const void* bytes, std::size_t length) {
  const char* at = static_cast<const char*>(bytes);
  while (length > 0) {
    DWORD piece = static_cast<DWORD>(std::min(length, write_piece));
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

bool flush_to_disk(HANDLE file) { return FlushFileBuffers(file) != 0; }

bool flush_file_at(const wchar_t* path) {
  unique_handle file(CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                 nullptr));
  if (!file) return false;
  bool flushed = flush_to_disk(file.get());
  DWORD error = GetLastError();
  file.reset();
  SetLastError(error);
  return flushed;
}

bool replace_file_durably(const wchar_t* from, const wchar_t* to) {
  return MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

namespace {

HANDLE create_new_file(const wchar_t* path, DWORD open_flags) {
  return CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | open_flags, nullptr);
}

HANDLE create_fresh(const wchar_t* path, DWORD open_flags) {
  HANDLE file = create_new_file(path, open_flags);
  if (file != INVALID_HANDLE_VALUE) return file;
  DWORD error = GetLastError();
  if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return file;
  // DeleteFileW removes a link or this one name, never what it leads to.
  if (!DeleteFileW(path)) return INVALID_HANDLE_VALUE;
  return create_new_file(path, open_flags);
}

}  // namespace

bool write_file_durably(const wchar_t* path, const wchar_t* temporary, const void* bytes, std::size_t length,
                        DWORD open_flags) {
  bool written;
  {
    unique_handle file(create_fresh(temporary, open_flags));
    if (!file) return false;
    written = write_all(file.get(), bytes, length) && flush_to_disk(file.get());
    DWORD error = GetLastError();
    file.reset();
    SetLastError(error);
  }
  if (written && replace_file_durably(temporary, path)) return true;
  DWORD error = GetLastError();
  DeleteFileW(temporary);
  SetLastError(error);
  return false;
}

}  // namespace vortaline
