/*
 * Provides a buffer that ends right at a no-access page, so touching the byte after its end faults
 * at once; the constructor maps it and the destructor releases it.
 */
#include <windows.h>

#include "picture_test_buffers.h"

namespace vortaline::picture::testing {

guarded_bytes::guarded_bytes(std::size_t size) : size_(size) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  std::size_t page = info.dwPageSize;
  // With 4096-byte pages, 5000 bytes take two pages plus the guard, and data_ starts at offset
  // 3192.
  std::size_t pages = (size + page - 1) / page + 1;
  mapping_size_ = pages * page;
  void* m = VirtualAlloc(nullptr, mapping_size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (m == nullptr) return;
  mapping_ = static_cast<std::uint8_t*>(m);
  DWORD old = 0;
  VirtualProtect(mapping_ + (pages - 1) * page, page, PAGE_NOACCESS, &old);
  data_ = mapping_ + (pages - 1) * page - size;
}

guarded_bytes::~guarded_bytes() {
  if (mapping_ != nullptr) VirtualFree(mapping_, 0, MEM_RELEASE);
}

}  // namespace vortaline::picture::testing
