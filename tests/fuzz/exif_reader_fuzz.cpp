// The EXIF reader on arbitrary bytes, read as a JPEG file, as a TIFF structure and as a HEIF
// EXIF block: every span it returns lies inside the input, and no read leaves it (the input is
// copied to a buffer of exactly its size, so AddressSanitizer sees any overrun).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "media/platform/exif_reader.h"

namespace {

void check_inside(std::span<const std::uint8_t> part, const std::vector<std::uint8_t>& whole) {
  if (part.empty()) return;
  if (part.data() < whole.data() || part.data() + part.size() > whole.data() + whole.size()) std::abort();
}

void check_value(vortaline::media::exif_value v) {
  if (v.kind != vortaline::media::exif_value_kind::ushort_value && v.value != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vortaline::media;
  std::vector<std::uint8_t> bytes(data, data + size);
  std::span<const std::uint8_t> all(bytes);
  auto from_jpeg = jpeg_exif_tiff(all);
  check_inside(from_jpeg, bytes);
  check_value(tiff_ifd0_value(from_jpeg, exif_orientation_tag));
  check_value(tiff_ifd0_value(all, exif_orientation_tag));
  auto from_heif = heif_exif_tiff(all);
  check_inside(from_heif, bytes);
  check_value(tiff_ifd0_value(from_heif, exif_orientation_tag));
  return 0;
}
