#include "media/mapped_file.h"

#include <windows.h>

#include "common/handle_win.h"

namespace vortaline::media {

struct mapped_file::state {
  unique_handle file;
  unique_handle mapping;
  std::uint64_t size = 0;
  void* view = nullptr;

  ~state() {
    if (view) UnmapViewOfFile(view);
  }
};

mapped_file::mapped_file() : state_(std::make_unique<state>()) {}
mapped_file::~mapped_file() = default;

std::uint32_t mapped_file::open(const os_string& path) {
  state_ = std::make_unique<state>();
  state_->file.reset(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!state_->file) return GetLastError();
  LARGE_INTEGER size;
  if (!GetFileSizeEx(state_->file.get(), &size) || size.QuadPart < 0) return GetLastError();
  state_->size = static_cast<std::uint64_t>(size.QuadPart);
  return 0;
}

std::uint64_t mapped_file::size() const { return state_->size; }

std::uint32_t mapped_file::map() {
  if (!state_->file || state_->size == 0) return ERROR_GEN_FAILURE;
  if (state_->view) return 0;
  // The section holds the file's size as it is now; while it exists the file cannot be cut
  // shorter under the view.
  state_->mapping.reset(CreateFileMappingW(state_->file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!state_->mapping) return GetLastError();
  void* view = MapViewOfFile(state_->mapping.get(), FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(state_->size));
  if (!view) return GetLastError();
  state_->view = view;
  return 0;
}

std::span<const std::uint8_t> mapped_file::bytes() const {
  if (!state_->view) return {};
  return {static_cast<const std::uint8_t*>(state_->view), static_cast<std::size_t>(state_->size)};
}

// The view's pages are the file's own: the memory manager trims them from the working set when
// it needs to, and they never count as this process's private memory, so nothing is done here.
void mapped_file::release_before(std::uint64_t) {}

}  // namespace vortaline::media
