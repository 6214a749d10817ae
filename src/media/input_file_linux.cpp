/*
 * Reads a regular file at given offsets through one descriptor, owned by the object from a
 * successful open until its destruction. The size is the one seen at opening, so a file that grows
 * can yield bytes beyond it.
 */
#include "media/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vortaline::media {
namespace {

class posix_input_file final : public input_file {
 public:
  posix_input_file(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~posix_input_file() override { ::close(fd_); }
  // A copy would close the same descriptor twice.
  posix_input_file(const posix_input_file&) = delete;
  posix_input_file& operator=(const posix_input_file&) = delete;

  std::uint64_t size() const override { return size_; }

  long long read_at(std::uint64_t offset, std::uint8_t* out, std::size_t length) override {
    std::size_t done = 0;
    // pread may return fewer bytes than asked, so reading continues until the length or the end of
    // file.
    while (done < length) {
      ssize_t n = ::pread(fd_, out + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return -1;
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(done);
  }

 private:
  int fd_;
  std::uint64_t size_;
};

}  // namespace

std::unique_ptr<input_file> open_input_file(const os_string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  // open also accepts directories for reading; they are refused here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<posix_input_file>(fd, static_cast<std::uint64_t>(st.st_size));
}

}  // namespace vortaline::media
