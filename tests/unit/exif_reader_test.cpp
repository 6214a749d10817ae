// The bounded EXIF reader: the orientation found in both byte orders, in a JPEG's APP1 segment
// and in a HEIF EXIF block, and nothing read from damaged structures.
#include "media/platform/exif_reader.h"

#include <gtest/gtest.h>

#include <vector>

namespace vortaline::media {
namespace {

using bytes = std::vector<std::uint8_t>;

// A TIFF structure whose IFD0 holds `entries` (tag, type, count, value) after one other tag.
bytes tiff_with(bool little, std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint16_t value) {
  // Both writers follow the byte order flag, so one list of calls builds either form: tag 274
  // (0x0112) is stored as 12 01 after "II" and as 01 12 after "MM".
  auto put16 = [&](bytes& b, std::uint16_t v) {
    if (little) {
      b.push_back(v & 0xFF);
      b.push_back(v >> 8);
    } else {
      b.push_back(v >> 8);
      b.push_back(v & 0xFF);
    }
  };
  auto put32 = [&](bytes& b, std::uint32_t v) {
    if (little) {
      put16(b, v & 0xFFFF);
      put16(b, v >> 16);
    } else {
      put16(b, v >> 16);
      put16(b, v & 0xFFFF);
    }
  };
  bytes b = little ? bytes{'I', 'I'} : bytes{'M', 'M'};
  put16(b, 42);
  // IFD0 starts right after the 8-byte header. Its entry count is at byte 8, and the two 12-byte
  // entries start at bytes 10 and 22; the damage test patches bytes by these positions.
  put32(b, 8);
  put16(b, 2);
  put16(b, 271);  // Make, an ASCII entry before the one looked for
  put16(b, 2);
  // Four ASCII bytes fit into the entry's value field, so no offset to outside data is needed.
  put32(b, 4);
  put32(b, 0x41424300);
  put16(b, tag);
  put16(b, type);
  put32(b, count);
  // A SHORT fills the first two bytes of the four-byte value field in either byte order. Written
  // with put32, the big-endian value would land in the last two bytes instead.
  put16(b, value);
  put16(b, 0);
  // A next-IFD offset of zero ends the chain and brings the structure to 38 bytes.
  put32(b, 0);
  return b;
}

TEST(ExifReader, OrientationInBothByteOrdersAndOfOtherKinds) {
  for (bool little : {true, false}) {
    exif_value v = tiff_ifd0_value(tiff_with(little, 274, 3, 1, 6), exif_orientation_tag);
    EXPECT_EQ(v.kind, exif_value_kind::ushort_value);
    EXPECT_EQ(v.value, 6);
    EXPECT_EQ(tiff_ifd0_value(tiff_with(little, 274, 4, 1, 6), 274).kind, exif_value_kind::other) << "a LONG";
    EXPECT_EQ(tiff_ifd0_value(tiff_with(little, 275, 3, 1, 6), 274).kind, exif_value_kind::absent);
  }
}

TEST(ExifReader, DamagedStructuresGiveNothing) {
  bytes good = tiff_with(true, 274, 3, 1, 8);
  // Every cut of the structure that loses the entry gives "absent", never a read past the end.
  for (std::size_t n = 0; n < good.size(); ++n) {
    exif_value v = tiff_ifd0_value(std::span(good.data(), n), 274);
    // Header, count and two entries need 8 + 2 + 24 = 34 bytes. Cuts of 34 to 37 bytes lose only
    // part of the next-IFD offset, and the value is still found.
    bool whole_entry = n >= 8 + 2 + 24;
    EXPECT_EQ(v.kind, whole_entry ? exif_value_kind::ushort_value : exif_value_kind::absent) << n;
  }
  bytes bad_magic = good;
  bad_magic[2] = 43;
  EXPECT_EQ(tiff_ifd0_value(bad_magic, 274).kind, exif_value_kind::absent);
  bytes far_ifd = good;
  // Bytes 4 to 7 hold the little-endian IFD offset, which becomes 0xFF0000F0, far past the 38
  // bytes present.
  far_ifd[4] = 0xF0;
  far_ifd[7] = 0xFF;
  EXPECT_EQ(tiff_ifd0_value(far_ifd, 274).kind, exif_value_kind::absent);
  bytes many_entries = good;
  // The count now claims 65535 entries, but only two are whole; the wanted one is the second, so
  // it is reached before the data runs out.
  many_entries[8] = 0xFF;
  many_entries[9] = 0xFF;
  EXPECT_EQ(tiff_ifd0_value(many_entries, 274).value, 8) << "a count past the end is cut to what is there";
}

TEST(ExifReader, JpegApp1AndHeifBlock) {
  bytes tiff = tiff_with(false, 274, 3, 1, 3);
  auto segment = [](std::uint8_t marker, const bytes& payload) {
    // A JPEG segment's length counts its own two bytes but not the marker, hence payload + 2, high
    // byte first.
    bytes s{0xFF, marker, static_cast<std::uint8_t>((payload.size() + 2) >> 8),
            static_cast<std::uint8_t>((payload.size() + 2) & 0xFF)};
    s.insert(s.end(), payload.begin(), payload.end());
    return s;
  };
  // This signature marks an APP1 segment as EXIF. Offsets in the TIFF structure count from the
  // byte after it.
  bytes exif{'E', 'x', 'i', 'f', 0, 0};
  exif.insert(exif.end(), tiff.begin(), tiff.end());
  // XMP also travels in APP1, so the reader has to go on past an APP1 segment without the EXIF
  // signature.
  bytes xmp{'h', 't', 't', 'p', ':', '/', '/'};
  bytes jpeg{0xFF, 0xD8};
  for (const bytes& s : {segment(0xE0, bytes{'J', 'F', 'I', 'F', 0}), segment(0xE1, xmp), segment(0xE1, exif),
                         segment(0xDB, bytes(65, 0)), bytes{0xFF, 0xDA}})
    jpeg.insert(jpeg.end(), s.begin(), s.end());
  auto found = jpeg_exif_tiff(jpeg);
  // Equal sizes show that the signature is stripped and that the span ends with its segment, not
  // with the file.
  ASSERT_EQ(found.size(), tiff.size());
  EXPECT_EQ(tiff_ifd0_value(found, 274).value, 3);

  bytes after_scan{0xFF, 0xD8};
  for (const bytes& s : {bytes{0xFF, 0xDA}, segment(0xE1, exif)}) after_scan.insert(after_scan.end(), s.begin(), s.end());
  EXPECT_TRUE(jpeg_exif_tiff(after_scan).empty()) << "EXIF after the image data does not count";
  // The first two segments end at byte 22 (2 + 9 + 11). A cut at 30 keeps the EXIF marker, its
  // length and "Exif", but not the 46 bytes the length claims.
  bytes cut(jpeg.begin(), jpeg.begin() + 30);
  EXPECT_TRUE(jpeg_exif_tiff(cut).empty());

  // The leading big-endian number is the distance from the end of that field to the TIFF header; 6
  // skips "Exif" and its two zeros.
  bytes heif{0, 0, 0, 6, 'E', 'x', 'i', 'f', 0, 0};
  heif.insert(heif.end(), tiff.begin(), tiff.end());
  EXPECT_EQ(tiff_ifd0_value(heif_exif_tiff(heif), 274).value, 3);
  // An offset of 256 points past the two bytes that follow it.
  bytes bad_offset{0, 0, 1, 0, 'I', 'I'};
  EXPECT_TRUE(heif_exif_tiff(bad_offset).empty());
}

}  // namespace
}  // namespace vortaline::media
