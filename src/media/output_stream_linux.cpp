/*
 * Keeps one POSIX descriptor behind the stream, and a non-null state_ is what marks it open.
 * create fills state_, the writes advance the descriptor's single file position, and close empties
 * it; errno values leave here as Windows codes.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/durable_file_linux.h"
#include "common/unique_fd_linux.h"
#include "media/output_stream.h"
#include "media/system.h"

namespace vortaline::media {

struct output_stream::state {
  unique_fd fd;
};

// Defaulted here and not in the header because destroying the unique_ptr needs the complete state
// type.
output_stream::output_stream() = default;
output_stream::~output_stream() = default;

std::uint32_t output_stream::create(const os_string& path) {
  close();
  // state_ is set only after a successful open, so a failed create leaves the stream closed.
  unique_fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644));
  if (!fd.valid()) return windows_error_from_errno(errno);
  state_ = std::make_unique<state>();
  state_->fd = std::move(fd);
  return 0;
}

std::uint32_t output_stream::write_all(const void* bytes, std::size_t length) {
  if (!state_) return error_access_denied;
  int error = vortaline::write_all(state_->fd.get(), bytes, length);
  return error ? windows_error_from_errno(error) : 0;
}

std::uint32_t output_stream::write_at(std::uint64_t offset, const void* bytes, std::size_t length) {
  if (!state_) return error_access_denied;
  // The position stays after these bytes, so a following write_all continues from there, not from
  // the old end.
  if (::lseek(state_->fd.get(), static_cast<off_t>(offset), SEEK_SET) < 0) return windows_error_from_errno(errno);
  return write_all(bytes, length);
}

bool output_stream::is_open() const { return state_ != nullptr; }

void output_stream::close() { state_.reset(); }

}  // namespace vortaline::media
