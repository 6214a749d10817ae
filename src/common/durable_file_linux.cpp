#include "common/durable_file_linux.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "common/unique_fd_linux.h"

namespace vortaline {

int write_all(int fd, const void* bytes, std::size_t length) {
  const char* at = static_cast<const char*>(bytes);
  while (length > 0) {
    ssize_t n = ::write(fd, at, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    at += n;
    length -= static_cast<std::size_t>(n);
  }
  return 0;
}

int flush_to_disk(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int flush_file_at(const char* path) {
  unique_fd file(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
  if (!file.valid()) return errno;
  return flush_to_disk(file.get());
}

int sync_parent_folder(const char* path) {
  std::string folder(path);
  std::size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : folder.substr(0, slash));
  unique_fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return errno;
  return flush_to_disk(fd.get());
}

int replace_file_durably(const char* from, const char* to) {
  if (std::rename(from, to) != 0) return errno;
  sync_parent_folder(to);
  return 0;
}

int write_file_durably(const char* path, const char* temporary, const void* bytes, std::size_t length, mode_t mode) {
  int error;
  {
    unique_fd file(::open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, mode));
    if (!file.valid()) return errno;
    error = write_all(file.get(), bytes, length);
    if (!error) error = flush_to_disk(file.get());
    int closed = file.close();
    if (!error) error = closed;
  }
  if (!error) error = replace_file_durably(temporary, path);
  if (error) ::unlink(temporary);
  return error;
}

}  // namespace vortaline
