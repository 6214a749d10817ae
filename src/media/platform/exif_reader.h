#pragma once
// A bounded reader of the one EXIF value the converter needs, the orientation (tag 274), and of
// where EXIF data sits in a JPEG file. Input comes from outside: every offset and count is
// checked against the bytes given, no read goes past them, and the work per call is bounded.
#include <cstddef>
#include <cstdint>
#include <span>

namespace vortaline::media {

constexpr std::uint16_t exif_orientation_tag = 274;

enum class exif_value_kind { absent, ushort_value, other };

struct exif_value {
  exif_value_kind kind = exif_value_kind::absent;
  std::uint16_t value = 0;  // for ushort_value: the first value of the entry
};

// Tag `tag` of the first image directory (IFD0) of a TIFF structure ("II*\0" or "MM\0*" and
// its directories), as in an EXIF block after its "Exif\0\0" header or in a TIFF file.
exif_value tiff_ifd0_value(std::span<const std::uint8_t> tiff, std::uint16_t tag);

// The TIFF structure of a JPEG's first APP1 segment that starts with "Exif\0\0"; empty when the
// markers before the image data hold none (or are damaged before one is found).
std::span<const std::uint8_t> jpeg_exif_tiff(std::span<const std::uint8_t> jpeg);

// The TIFF structure of an EXIF block as HEIF files carry it: a 32-bit big-endian offset to the
// TIFF header after the four bytes of the offset itself (usually the 6 of "Exif\0\0").
std::span<const std::uint8_t> heif_exif_tiff(std::span<const std::uint8_t> block);

}  // namespace vortaline::media
