/*
 * Keeps one Win32 file handle behind the stream, open exactly while state_ is non-null. create
 * replaces any earlier handle, both write calls share the handle's file position, and failures
 * return as the system's own error codes.
 */
#include <windows.h>

#include "common/handle_win.h"
#include "media/output_stream.h"
#include "media/system.h"

namespace vortaline::media {

struct output_stream::state {
  unique_handle file;
};

output_stream::output_stream() = default;
output_stream::~output_stream() = default;

std::uint32_t output_stream::create(const os_string& path) {
  // The old handle goes first: it does not share writing, so reopening the same path while holding
  // it would fail.
  close();
  unique_handle file(
      CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return GetLastError();
  state_ = std::make_unique<state>(std::move(file));
  return 0;
}

std::uint32_t output_stream::write_all(const void* bytes, std::size_t length) {
  if (!state_) return ERROR_INVALID_HANDLE;
  const char* p = static_cast<const char*>(bytes);
  while (length > 0) {
    // WriteFile takes a 32-bit count, so larger blocks go in pieces of at most 1 GiB: 2.5 GiB
    // takes at least three calls.
    DWORD chunk = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
    DWORD written = 0;
    if (!WriteFile(state_->file.get(), p, chunk, &written, nullptr)) return GetLastError();
    // Success with nothing written would otherwise repeat this loop forever.
    if (written == 0) return error_disk_full;
    p += written;
    length -= written;
  }
  return 0;
}

std::uint32_t output_stream::write_at(std::uint64_t offset, const void* bytes, std::size_t length) {
  if (!state_) return ERROR_INVALID_HANDLE;
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(state_->file.get(), to, nullptr, FILE_BEGIN)) return GetLastError();
  return write_all(bytes, length);
}

bool output_stream::is_open() const { return state_ != nullptr; }

void output_stream::close() { state_.reset(); }

}  // namespace vortaline::media
