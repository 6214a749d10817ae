#include "media/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "media/system.h"

namespace vortaline::media {

struct mapped_file::state {
  int fd = -1;
  std::uint64_t size = 0;
  void* address = MAP_FAILED;
  std::uint64_t released = 0;  // bytes at the start already given back

  ~state() {
    if (address != MAP_FAILED) munmap(address, static_cast<std::size_t>(size));
    if (fd >= 0) ::close(fd);
  }
};

mapped_file::mapped_file() : state_(std::make_unique<state>()) {}
mapped_file::~mapped_file() = default;

std::uint32_t mapped_file::open(const os_string& path) {
  state_ = std::make_unique<state>();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return windows_error_from_errno(errno);
  state_->fd = fd;
  struct stat st {};
  if (fstat(fd, &st) != 0) return windows_error_from_errno(errno);
  if (!S_ISREG(st.st_mode)) return error_access_denied;
  state_->size = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

std::uint64_t mapped_file::size() const { return state_->size; }

std::uint32_t mapped_file::map() {
  if (state_->fd < 0 || state_->size == 0) return error_gen_failure;
  if (state_->address != MAP_FAILED) return 0;
  void* address = mmap(nullptr, static_cast<std::size_t>(state_->size), PROT_READ, MAP_SHARED, state_->fd, 0);
  if (address == MAP_FAILED) return windows_error_from_errno(errno);
  state_->address = address;
  // Read front to back once: ask for read-ahead and let the pages behind go.
  madvise(address, static_cast<std::size_t>(state_->size), MADV_SEQUENTIAL);
  return 0;
}

std::span<const std::uint8_t> mapped_file::bytes() const {
  if (state_->address == MAP_FAILED) return {};
  return {static_cast<const std::uint8_t*>(state_->address), static_cast<std::size_t>(state_->size)};
}

void mapped_file::release_before(std::uint64_t offset) {
  if (state_->address == MAP_FAILED) return;
  const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  if (offset > state_->size) offset = state_->size;
  const std::uint64_t end = offset / page * page;
  if (end <= state_->released) return;
  // On a shared read-only file mapping this only drops the pages from this process's tables;
  // the file's cache keeps them, and a later read maps them back.
  madvise(static_cast<std::uint8_t*>(state_->address) + state_->released,
          static_cast<std::size_t>(end - state_->released), MADV_DONTNEED);
  state_->released = end;
}

}  // namespace vortaline::media
