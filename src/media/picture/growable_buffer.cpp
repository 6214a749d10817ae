#include "media/picture/growable_buffer.h"

#include <cstdlib>
#include <limits>

namespace vortaline::picture {
namespace {
constexpr std::size_t alignment = 64;
}

bool growable_buffer::reserve(std::size_t bytes) {
  if (bytes <= size_ && data_ != nullptr) return true;
  release();
  if (bytes > std::numeric_limits<std::size_t>::max() - alignment) return false;
  // malloc rather than new: running out of memory here makes one picture unreadable instead of
  // ending the run.
  void* raw = std::malloc(bytes + alignment);
  if (raw == nullptr) return false;
  auto address = reinterpret_cast<std::uintptr_t>(raw);
  raw_ = raw;
  data_ = reinterpret_cast<std::uint8_t*>((address + alignment - 1) & ~static_cast<std::uintptr_t>(alignment - 1));
  size_ = bytes;
  return true;
}

void growable_buffer::release() {
  std::free(raw_);
  raw_ = nullptr;
  data_ = nullptr;
  size_ = 0;
}

bool multiply_size(std::size_t a, std::size_t b, std::size_t& product) {
  if (a != 0 && b > std::numeric_limits<std::size_t>::max() / a) return false;
  product = a * b;
  return true;
}

}  // namespace vortaline::picture
