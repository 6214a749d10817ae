#pragma once
#include <cstddef>
#include <cstdint>

namespace vortaline::picture {

// A block of memory that is enlarged when too small and never shrunk until it is released, so
// that a run converting many pictures allocates once. The block starts on a 64-byte boundary.
// An allocation failure is reported, never thrown: the picture that needed it is unreadable.
class growable_buffer {
 public:
  growable_buffer() = default;
  ~growable_buffer() { release(); }
  growable_buffer(const growable_buffer&) = delete;
  growable_buffer& operator=(const growable_buffer&) = delete;

  // Makes room for at least `bytes` bytes. The contents are not kept when the block grows.
  bool reserve(std::size_t bytes);
  void release();

  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  template <typename T>
  T* as() const { return reinterpret_cast<T*>(data_); }

 private:
  void* raw_ = nullptr;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// a × b (× c) in bytes, or false when the product does not fit a size_t.
bool multiply_size(std::size_t a, std::size_t b, std::size_t& product);

}  // namespace vortaline::picture
