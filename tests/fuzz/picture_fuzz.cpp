// Picture conversion on arbitrary frame descriptions, buffer layouts and bytes: nothing may be
// read outside the buffer (the sanitizers watch an exactly sized copy), and every path that
// converts a picture gives the same bytes as the reference path.
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/picture/convert_picture.h"
#include "media/picture/picture_kernels.h"

namespace {

using namespace vortaline::picture;

class fuzz_buffer final : public sample_buffer_view {
 public:
  fuzz_buffer(const std::uint8_t* data, std::size_t size, std::uint8_t form, std::int32_t pitch, std::size_t scanline)
      : data_(data), size_(static_cast<std::uint32_t>(size)), form_(form), pitch_(pitch), scanline_(scanline) {}
  bool lock_rows_with_length(locked_rows& rows) override {
    if ((form_ & 3) != 1) return false;
    rows = {data_ + scanline_ % (size_ + 1), pitch_, data_, size_};
    return true;
  }
  bool lock_rows(locked_rows& rows) override {
    // A 2-D lock without a length cannot be checked, so it only ever describes the real layout.
    if ((form_ & 3) != 2) return false;
    rows = {data_ + scanline_, pitch_, nullptr, 0};
    return true;
  }
  void unlock_rows() override {}
  bool lock_bytes(locked_bytes& bytes) override {
    if (form_ & 4) return false;
    bytes = {data_, size_};
    return true;
  }
  void unlock_bytes() override {}

 private:
  const std::uint8_t* data_;
  std::uint32_t size_;
  std::uint8_t form_;
  std::int32_t pitch_;
  std::size_t scanline_;
};

struct reader {
  const std::uint8_t* data;
  std::size_t size;
  std::uint32_t next(std::uint32_t limit) {
    if (size == 0) return 0;
    std::uint32_t v = *data++;
    --size;
    return limit == 0 ? v : v % limit;
  }
};

}  // namespace

// Every run allocates a few picture-sized buffers. With AddressSanitizer's defaults (new blocks
// filled, 256 MiB of freed blocks held back) the target spent most of its time filling memory
// and faulting in fresh pages. Overflows are still caught at once, and a freed block is still
// held back for the next 16 MiB of allocations.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16:max_malloc_fill_size=0"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  reader in{data, size};
  delivered_frame frame;
  frame.nv12 = in.next(2) == 0;
  frame.width = 1 + in.next(80);
  frame.height = 1 + in.next(60);
  std::uint32_t min_pitch = frame.nv12 ? frame.width : frame.width * 4;
  std::int32_t stride = static_cast<std::int32_t>(min_pitch) + static_cast<std::int32_t>(in.next(40)) - 20;
  if (in.next(2) != 0) stride = -stride;
  frame.stride = stride;
  frame.x0 = in.next(frame.width + 2);
  frame.y0 = in.next(frame.height + 2);
  frame.visible_width = in.next(frame.width + 2);
  frame.visible_height = in.next(frame.height + 2);
  frame.matrix = in.next(7);
  frame.range = in.next(3);
  std::uint8_t form = static_cast<std::uint8_t>(in.next(8));
  std::uint32_t rotation = 90 * in.next(4);
  std::uint32_t out_width = 1 + in.next(120);
  std::uint32_t out_height = 1 + in.next(120);
  std::size_t scanline = in.next(0) * 16;

  // The rest is the buffer, copied so that it ends exactly where the sanitizers watch.
  std::vector<std::uint8_t> bytes(in.data, in.data + in.size);
  std::int32_t rows_pitch = stride;
  if ((form & 3) == 2) {
    // A 2-D lock without a length must describe memory that holds the picture.
    std::size_t rows = frame.height + (frame.nv12 ? (frame.height + 1) / 2 : 0);
    std::size_t p = static_cast<std::size_t>(stride < 0 ? -stride : stride);
    if (p < min_pitch || (frame.nv12 && stride < 0)) return 0;
    bytes.resize(rows * p);
    scanline = stride < 0 ? (frame.height - 1) * p : 0;
  }

  std::vector<std::uint8_t> first;
  for (picture_path path : {picture_path::reference, picture_path::sse2, picture_path::avx2}) {
    if (path != picture_path::reference && kernels_for(path) == nullptr) continue;
    fuzz_buffer buffer(bytes.data(), bytes.size(), form, rows_pitch, scanline);
    frame_converter c;
    c.out_width = out_width;
    c.out_height = out_height;
    c.applied_rotation = rotation;
    c.path = path;
    if (!c.pixels.reserve(static_cast<std::size_t>(out_width) * out_height * 4)) return 0;
    bool converted = convert_picture(&buffer, frame, c);
    std::vector<std::uint8_t> out;
    if (converted) out.assign(c.pixels.data(), c.pixels.data() + static_cast<std::size_t>(out_width) * out_height * 4);
    if (path == picture_path::reference) {
      first = out;
    } else if (out != first) {
      __builtin_trap();
    }
  }
  return 0;
}
