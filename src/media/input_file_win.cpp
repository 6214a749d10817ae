/*
 * Opens an existing file and serves reads at any offset. open_input_file measures the file once
 * and gives the handle and the size to the reader, so size() keeps the value from opening even if
 * a writer, which the share mode admits, extends the file later.
 */
#include "media/input_file.h"

#include <windows.h>

#include "common/handle_win.h"

namespace vortaline::media {
namespace {

class windows_input_file final : public input_file {
 public:
  windows_input_file(unique_handle file, std::uint64_t size) : file_(std::move(file)), size_(size) {}

  std::uint64_t size() const override { return size_; }

  long long read_at(std::uint64_t offset, std::uint8_t* out, std::size_t length) override {
    std::size_t done = 0;
    while (done < length) {
      OVERLAPPED at{};
      std::uint64_t where = offset + done;
      // The offset is passed in two 32-bit halves: 0x100000005 becomes Offset 5 and OffsetHigh 1.
      at.Offset = static_cast<DWORD>(where);
      at.OffsetHigh = static_cast<DWORD>(where >> 32);
      // ReadFile counts in a DWORD, so a longer request is read in pieces of at most 256 MiB.
      DWORD chunk = length - done > 0x10000000 ? 0x10000000 : static_cast<DWORD>(length - done);
      DWORD n = 0;
      if (!ReadFile(file_.get(), out + done, chunk, &n, &at)) {
        // The end of the file is no failure: the caller gets the bytes read so far, possibly 0,
        // and -1 is kept for other errors.
        if (GetLastError() == ERROR_HANDLE_EOF) break;
        return -1;
      }
      if (n == 0) break;
      done += n;
    }
    return static_cast<long long>(done);
  }

 private:
  unique_handle file_;
  std::uint64_t size_;
};

}  // namespace

std::unique_ptr<input_file> open_input_file(const os_string& path) {
  unique_handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return nullptr;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0) return nullptr;
  return std::make_unique<windows_input_file>(std::move(file), static_cast<std::uint64_t>(size.QuadPart));
}

}  // namespace vortaline::media
