/*
 * Implements output_stream over POSIX descriptors, reporting failures as Windows error codes. The
 * stream is open exactly while state_ holds an object, and destroying that object closes the
 * descriptor.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "media/output_stream.h"
#include "media/system.h"

namespace vortaline::media {

struct output_stream::state {
  int fd = -1;
  ~state() {
    if (fd >= 0) ::close(fd);
  }
};

output_stream::output_stream() = default;
// Defaulted here and not in the header, because unique_ptr needs the complete state type to
// destroy it.
output_stream::~output_stream() = default;

std::uint32_t output_stream::create(const os_string& path) {
  // The previous file is closed first, so a failed open leaves the stream closed.
  close();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) return windows_error_from_errno(errno);
  state_ = std::make_unique<state>();
  state_->fd = fd;
  return 0;
}

std::uint32_t output_stream::write_all(const void* bytes, std::size_t length) {
  if (!state_) return error_access_denied;
  const char* p = static_cast<const char*>(bytes);
  while (length > 0) {
    ssize_t n = ::write(state_->fd, p, length);
    // A signal interrupted the call before any byte was written, so the same bytes are tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return windows_error_from_errno(errno);
    if (n == 0) return error_disk_full;
    p += n;
    length -= static_cast<std::size_t>(n);
  }
  return 0;
}

std::uint32_t output_stream::write_at(std::uint64_t offset, const void* bytes, std::size_t length) {
  if (!state_) return error_access_denied;
  // The position stays after the bytes written here, so a later write_all continues from there and
  // not from the old end.
  if (::lseek(state_->fd, static_cast<off_t>(offset), SEEK_SET) < 0) return windows_error_from_errno(errno);
  return write_all(bytes, length);
}

bool output_stream::is_open() const { return state_ != nullptr; }

void output_stream::close() { state_.reset(); }

}  // namespace vortaline::media
