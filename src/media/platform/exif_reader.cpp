#include "media/platform/exif_reader.h"

namespace vortaline::media {
namespace {

constexpr std::uint8_t exif_header[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr std::uint16_t tiff_type_short = 3;
constexpr std::size_t ifd_entry_bytes = 12;

std::uint16_t read16(const std::uint8_t* p, bool little) {
  return little ? static_cast<std::uint16_t>(p[0] | p[1] << 8) : static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

std::uint32_t read32(const std::uint8_t* p, bool little) {
  return little ? static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                      static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24
                : static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
                      static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

bool starts_with_exif_header(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < sizeof exif_header) return false;
  for (std::size_t i = 0; i < sizeof exif_header; ++i)
    if (bytes[i] != exif_header[i]) return false;
  return true;
}

}  // namespace

exif_value tiff_ifd0_value(std::span<const std::uint8_t> tiff, std::uint16_t tag) {
  exif_value none;
  if (tiff.size() < 8) return none;
  const std::uint8_t* b = tiff.data();
  bool little;
  if (b[0] == 'I' && b[1] == 'I') {
    little = true;
  } else if (b[0] == 'M' && b[1] == 'M') {
    little = false;
  } else {
    return none;
  }
  if (read16(b + 2, little) != 42) return none;
  std::uint64_t ifd = read32(b + 4, little);
  if (ifd + 2 > tiff.size()) return none;
  std::uint32_t count = read16(b + ifd, little);
  // Only the entries that lie inside the bytes are looked at: at most 65535, each 12 bytes.
  std::uint64_t available = (tiff.size() - ifd - 2) / ifd_entry_bytes;
  if (count > available) count = static_cast<std::uint32_t>(available);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = b + ifd + 2 + static_cast<std::uint64_t>(i) * ifd_entry_bytes;
    if (read16(entry, little) != tag) continue;
    std::uint16_t type = read16(entry + 2, little);
    std::uint32_t values = read32(entry + 4, little);
    exif_value found;
    // A short value (or the first of several that fit the entry) sits in the entry itself; more
    // than two live elsewhere, and the orientation is never that, so they count as another kind.
    if (type == tiff_type_short && values >= 1 && values <= 2) {
      found.kind = exif_value_kind::ushort_value;
      found.value = read16(entry + 8, little);
    } else {
      found.kind = exif_value_kind::other;
    }
    return found;
  }
  return none;
}

std::span<const std::uint8_t> jpeg_exif_tiff(std::span<const std::uint8_t> jpeg) {
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return {};
  std::size_t at = 2;
  // Segments up to the start of the image data; each step moves forward by at least 2 bytes.
  while (at + 4 <= jpeg.size()) {
    if (jpeg[at] != 0xFF) return {};
    std::uint8_t marker = jpeg[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {  // no length
      at += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return {};  // image data or its end: no EXIF before it
    std::size_t length = static_cast<std::size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3];
    if (length < 2 || at + 2 + length > jpeg.size()) return {};
    auto payload = jpeg.subspan(at + 4, length - 2);
    if (marker == 0xE1 && starts_with_exif_header(payload)) return payload.subspan(sizeof exif_header);
    at += 2 + length;
  }
  return {};
}

std::span<const std::uint8_t> heif_exif_tiff(std::span<const std::uint8_t> block) {
  if (block.size() < 4) return {};
  std::uint64_t offset = read32(block.data(), false);
  if (offset > block.size() - 4) return {};
  return block.subspan(4 + static_cast<std::size_t>(offset));
}

}  // namespace vortaline::media
