#include <windows.h>

#include "media/output_stream.h"
#include "media/system.h"

namespace vortaline::media {

std::uint32_t output_stream::create(const os_string& path) {
  close();
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  handle_ = h;
  return 0;
}

std::uint32_t output_stream::write_all(const void* bytes, std::size_t length) {
  if (!handle_) return ERROR_INVALID_HANDLE;
  const char* p = static_cast<const char*>(bytes);
  while (length > 0) {
    DWORD chunk = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
    DWORD written = 0;
    if (!WriteFile(static_cast<HANDLE>(handle_), p, chunk, &written, nullptr)) return GetLastError();
    if (written == 0) return error_disk_full;
    p += written;
    length -= written;
  }
  return 0;
}

std::uint32_t output_stream::write_at(std::uint64_t offset, const void* bytes, std::size_t length) {
  if (!handle_) return ERROR_INVALID_HANDLE;
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(static_cast<HANDLE>(handle_), to, nullptr, FILE_BEGIN)) return GetLastError();
  return write_all(bytes, length);
}

bool output_stream::is_open() const { return handle_ != nullptr; }

void output_stream::close() {
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

}  // namespace vortaline::media
