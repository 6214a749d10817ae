/*
 * Places a test buffer so that its last byte touches an inaccessible page, which makes an access
 * just past the end fault at once.
 */
#include <sys/mman.h>
#include <unistd.h>

#include "picture_test_buffers.h"

namespace vortaline::picture::testing {

guarded_bytes::guarded_bytes(std::size_t size) : size_(size) {
  std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::size_t pages = (size + page - 1) / page + 1;
  mapping_size_ = pages * page;
  void* m = mmap(nullptr, mapping_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return;
  mapping_ = static_cast<std::uint8_t*>(m);
  mprotect(mapping_ + (pages - 1) * page, page, PROT_NONE);
  // With 4096-byte pages, 10 bytes take two pages and start at offset 4086.
  data_ = mapping_ + (pages - 1) * page - size;
}

guarded_bytes::~guarded_bytes() {
  if (mapping_ != nullptr) munmap(mapping_, mapping_size_);
}

}  // namespace vortaline::picture::testing
