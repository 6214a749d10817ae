#pragma once
// Stand-ins for decoded sample buffers in the picture conversion tests.
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "media/picture/delivered_frame.h"
#include "media/picture/sample_buffer_view.h"

namespace vortaline::picture::testing {

// Bytes that end exactly where an inaccessible page begins: reading one byte past the end
// crashes the test instead of passing unnoticed. The pages come from the system
// (guarded_bytes_linux.cpp, guarded_bytes_win.cpp), so the same tests run in both builds.
class guarded_bytes {
 public:
  explicit guarded_bytes(std::size_t size);
  ~guarded_bytes();
  guarded_bytes(const guarded_bytes&) = delete;
  guarded_bytes& operator=(const guarded_bytes&) = delete;

  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::uint8_t* mapping_ = nullptr;
  std::size_t mapping_size_ = 0;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// A buffer offering any of the three access forms over memory the test owns. Counts the locks
// that are still held, so a test can see that every path unlocks.
class memory_buffer final : public sample_buffer_view {
 public:
  memory_buffer(const std::uint8_t* data, std::size_t length) : data_(data), length_(static_cast<std::uint32_t>(length)) {}

  // The forms offered; a 2-D lock describes rows from `scanline0` with `pitch`.
  bool rows_with_length = false;
  bool rows = false;
  bool plain = true;
  bool fail_locks = false;  // every offered form fails to lock
  const std::uint8_t* scanline0 = nullptr;
  std::int32_t pitch = 0;

  int held = 0;
  int plain_locks = 0;

  bool lock_rows_with_length(locked_rows& out) override {
    if (!rows_with_length || fail_locks) return false;
    out = {scanline0, pitch, data_, length_};
    ++held;
    return true;
  }
  bool lock_rows(locked_rows& out) override {
    if (!(rows || rows_with_length) || fail_locks) return false;
    out = {scanline0, pitch, nullptr, 0};
    ++held;
    return true;
  }
  void unlock_rows() override { --held; }
  bool lock_bytes(locked_bytes& out) override {
    if (!plain || fail_locks) return false;
    out = {data_, length_};
    ++held;
    ++plain_locks;
    return true;
  }
  void unlock_bytes() override { --held; }

 private:
  const std::uint8_t* data_;
  std::uint32_t length_;
};

// A frame whose visible area is the whole frame.
inline delivered_frame nv12_frame(std::uint32_t width, std::uint32_t height, std::int32_t stride) {
  delivered_frame f;
  f.width = width;
  f.height = height;
  f.stride = stride;
  f.nv12 = true;
  f.visible_width = width;
  f.visible_height = height;
  return f;
}

inline delivered_frame rgb_frame(std::uint32_t width, std::uint32_t height, std::int32_t stride) {
  delivered_frame f = nv12_frame(width, height, stride);
  f.nv12 = false;
  return f;
}

inline void fill_random(std::uint8_t* data, std::size_t size, std::mt19937& random) {
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(random());
}

}  // namespace vortaline::picture::testing
