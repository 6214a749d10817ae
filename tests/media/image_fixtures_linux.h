#pragma once
// Pictures written with the image libraries themselves, for the picture commands' fixtures
// (image_samples_linux.cpp, at build time) and benchmark: JPEG (with an EXIF orientation put in
// by hand) and HEIC as a phone writes them.
#include <cstdint>
#include <string>
#include <vector>

#include "picture_files.h"

namespace vortaline::media::testing {

// Soft shapes and gradients with light noise, closer to a photo: the reductions of the area
// tools and of libvips' thumbnail (a different kernel) agree on such pictures, while on sharp
// stripes of a few pixels they differ from each other by several levels.
picture photo_like(int w, int h);

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// A big-endian EXIF block (after "Exif\0\0") whose first directory holds the orientation.
std::vector<std::uint8_t> exif_tiff(int orientation);

std::vector<std::uint8_t> encode_jpeg(const picture& p, int quality);

// The same compressed picture with an APP1 EXIF segment carrying `orientation` after the SOI.
std::vector<std::uint8_t> with_orientation(const std::vector<std::uint8_t>& jpeg, int orientation);

// A HEIC photo as a phone writes it: stored as given, the turn in its own box and the EXIF
// orientation beside it; false when libheif could not write it.
bool write_heic(const std::string& path, const picture& stored, int orientation);

}  // namespace vortaline::media::testing
