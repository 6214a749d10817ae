// The picture tests' PNG reader (picture_files.h) against libpng itself. The end-to-end picture
// tests of both builds compare pictures through this reader, so one that garbled both sides of a
// comparison alike would hide faults: every compression level (stored, fixed and dynamic blocks)
// and row filter libpng writes, RGB and RGBA, must read back to the pixels given.
#include <png.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "picture_files.h"

namespace vortaline::media::testing {
namespace {

// `pixels` (3 or 4 channels) as libpng writes it with this zlib level and these row filters.
std::string libpng_file(int width, int height, int channels, const std::vector<std::uint8_t>& pixels, int level,
                        int filters) {
  std::string bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &bytes,
      [](png_structp p, png_bytep data, png_size_t size) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), size);
      },
      nullptr);
  png_set_IHDR(png, info, width, height, 8, channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, level);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(pixels.data() + static_cast<std::size_t>(y) * width * channels));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return bytes;
}

TEST(PngReader, ReadsWhatLibpngWritesAtEveryLevelAndFilter) {
  // Noise over gradients and runs: literals, long and short matches, far distances.
  const int width = 131, height = 67;
  std::mt19937 random(11);
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      rgba.insert(rgba.end(), {static_cast<std::uint8_t>(x * 2), static_cast<std::uint8_t>((x / 9 + y / 4) % 2 * 200),
                               static_cast<std::uint8_t>(random() % 256), static_cast<std::uint8_t>(random() % 3 * 100)});
  std::vector<std::uint8_t> rgb;
  for (std::size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), &rgba[i], &rgba[i] + 3);
  struct filter {
    const char* name;
    int flags;
  };
  const filter filters[] = {{"none", PNG_FILTER_NONE}, {"sub", PNG_FILTER_SUB},     {"up", PNG_FILTER_UP},
                            {"avg", PNG_FILTER_AVG},   {"paeth", PNG_FILTER_PAETH}, {"all", PNG_ALL_FILTERS}};
  for (int channels : {3, 4})
    for (int level : {0, 1, 6, 9})
      for (const auto& f : filters) {
        std::string file = libpng_file(width, height, channels, channels == 4 ? rgba : rgb, level, f.flags);
        ASSERT_FALSE(file.empty());
        picture p = decode_png(file);
        EXPECT_EQ(p.width, width) << channels << " channels, level " << level << ", " << f.name;
        EXPECT_EQ(p.height, height);
        EXPECT_TRUE(p.rgb == rgb) << channels << " channels, level " << level << ", " << f.name;
        EXPECT_EQ(png_header_of(file).colour_type, channels == 4 ? 6 : 2);
      }
}

TEST(PngReader, ACutOrForeignFileReadsAsNothing) {
  std::vector<std::uint8_t> rgb(40 * 30 * 3, 77);
  std::string file = libpng_file(40, 30, 3, rgb, 6, PNG_FILTER_NONE);
  ASSERT_EQ(decode_png(file).rgb, rgb);
  EXPECT_TRUE(decode_png(file.substr(0, file.size() / 2)).rgb.empty());
  EXPECT_TRUE(decode_png("GIF89a").rgb.empty());
  std::string sixteen_bits = file;
  sixteen_bits[24] = 16;  // the header's bit depth
  EXPECT_TRUE(decode_png(sixteen_bits).rgb.empty());
}

}  // namespace
}  // namespace vortaline::media::testing
