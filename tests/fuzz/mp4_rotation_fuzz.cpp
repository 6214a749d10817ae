// The MP4 box walker on any bytes taken as a whole file, and as a 'moov' payload: it stays inside
// what it read and answers only -1, 0, 90, 180 or 270.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "media/mp4_rotation.h"

namespace {

class fuzz_file final : public vortaline::media::input_file {
 public:
  fuzz_file(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint64_t size() const override { return size_; }
  long long read_at(std::uint64_t offset, std::uint8_t* out, std::size_t length) override {
    if (offset > size_) std::abort();  // the walker never asks past the end it was told
    std::size_t n = length < size_ - offset ? length : static_cast<std::size_t>(size_ - offset);
    std::memcpy(out, data_ + offset, n);
    return static_cast<long long>(n);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

bool valid(int rotation) {
  return rotation == -1 || rotation == 0 || rotation == 90 || rotation == 180 || rotation == 270;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_file file(data, size);
  if (!valid(vortaline::media::mp4_track_rotation(file))) std::abort();
  if (!valid(vortaline::media::moov_track_rotation({data, size}))) std::abort();
  return 0;
}
