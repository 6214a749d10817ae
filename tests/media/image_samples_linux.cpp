// image_samples <folder>: the pictures of the picture commands' end-to-end tests, written with
// the image libraries on the build machine before the tests run (both suites read them), and
// beside each picture whose pixels a test checks, the expected pixels as a plain PNG.
#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "image_fixtures_linux.h"

// The HEVC encoder that writes the HEIC picture keeps one allocation until the process ends;
// the leak checker of the sanitizer build is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

namespace vortaline::media::testing {
namespace {

std::string folder;
bool all_written = true;

std::string at(const std::string& name) { return folder + "/" + name; }

void check(bool ok, const std::string& name) {
  if (!ok) std::fprintf(stderr, "image_samples: could not write %s\n", name.c_str());
  all_written = all_written && ok;
}

// Smooth gradients with a few sharp edges and some noise: a turn or a flip shows everywhere,
// and the reductions have both flat and busy parts to average.
picture pattern(int w, int h, unsigned seed) {
  picture p{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3)};
  std::mt19937 random(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* q = p.rgb.data() + (static_cast<std::size_t>(y) * w + x) * 3;
      int noise = static_cast<int>(random() % 17) - 8;
      q[0] = static_cast<std::uint8_t>(std::clamp(x * 255 / std::max(1, w - 1) + noise, 0, 255));
      q[1] = static_cast<std::uint8_t>(std::clamp(y * 255 / std::max(1, h - 1) - noise, 0, 255));
      q[2] = static_cast<std::uint8_t>((x / 7 + y / 5) % 3 == 0 ? 220 : 40);
    }
  return p;
}

picture solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  picture p{w, h, {}};
  for (int i = 0; i < w * h; ++i) p.rgb.insert(p.rgb.end(), {r, g, b});
  return p;
}

void write_png(const std::string& name, int w, int h, const std::vector<std::uint8_t>& pixels, bool alpha) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  check(png_image_write_to_file(&image, at(name).c_str(), 0, pixels.data(), 0, nullptr), name);
}

void write_png(const std::string& name, const picture& p) { write_png(name, p.width, p.height, p.rgb, false); }

// Each frame is one colour, with a local table of two: its colour and black.
void write_gif(const std::string& name, const std::vector<picture>& frames) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(at(name).c_str(), false, &error);
  if (!gif) return check(false, name);
  EGifSetGifVersion(gif, true);
  bool ok = EGifPutScreenDesc(gif, frames[0].width, frames[0].height, 8, 0, nullptr) == GIF_OK;
  for (const auto& f : frames) {
    GifColorType colours[2] = {{f.rgb[0], f.rgb[1], f.rgb[2]}, {0, 0, 0}};
    ColorMapObject* map = GifMakeMapObject(2, colours);
    ok = ok && EGifPutImageDesc(gif, 0, 0, f.width, f.height, false, map) == GIF_OK;
    std::vector<GifPixelType> line(f.width, 0);
    for (int y = 0; y < f.height; ++y) ok = ok && EGifPutLine(gif, line.data(), f.width) == GIF_OK;
    GifFreeMapObject(map);
  }
  check(EGifCloseFile(gif, &error) == GIF_OK && ok, name);
}

// One uncompressed RGB directory per page.
void write_tiff(const std::string& name, const std::vector<picture>& pages) {
  TIFF* tiff = TIFFOpen(at(name).c_str(), "w");
  if (!tiff) return check(false, name);
  bool ok = true;
  for (const auto& p : pages) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    for (int y = 0; y < p.height; ++y)
      ok = ok && TIFFWriteScanline(tiff, const_cast<std::uint8_t*>(p.at(0, y)), y, 0) == 1;
    ok = ok && TIFFWriteDirectory(tiff) == 1;
  }
  TIFFClose(tiff);
  check(ok, name);
}

// One page of RGBA with unassociated alpha, as image editors save a transparent TIFF.
void write_tiff_rgba(const std::string& name, int width, int height, const std::vector<std::uint8_t>& rgba) {
  TIFF* tiff = TIFFOpen(at(name).c_str(), "w");
  if (!tiff) return check(false, name);
  const std::uint16_t unassociated = EXTRASAMPLE_UNASSALPHA;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &unassociated);
  bool ok = true;
  for (int y = 0; y < height; ++y)
    ok = ok && TIFFWriteScanline(tiff, const_cast<std::uint8_t*>(rgba.data()) + std::size_t(y) * width * 4, y, 0) == 1;
  TIFFClose(tiff);
  check(ok, name);
}

void write_webp_lossless(const std::string& name, const picture& p) {
  std::uint8_t* encoded = nullptr;
  std::size_t size = WebPEncodeLosslessRGB(p.rgb.data(), p.width, p.height, p.width * 3, &encoded);
  check(size > 0, name);
  if (size > 0) write_bytes(at(name), std::vector<std::uint8_t>(encoded, encoded + size));
  WebPFree(encoded);
}

}  // namespace
}  // namespace vortaline::media::testing

int main(int argc, char** argv) {
  using namespace vortaline::media::testing;
  if (argc != 2) {
    std::fprintf(stderr, "usage: image_samples <folder>\n");
    return 2;
  }
  folder = argv[1];
  std::filesystem::create_directories(folder);

  // A phone's photo held upright: stored 4032 x 3024, orientation 6.
  write_bytes(at("foto-6.jpg"), with_orientation(encode_jpeg(photo_like(4032, 3024), 92), 6));

  // One small picture with each of the eight orientations.
  auto small = encode_jpeg(pattern(37, 23, 5), 90);
  for (int o = 1; o <= 8; ++o) write_bytes(at("orientacao-" + std::to_string(o) + ".jpg"), with_orientation(small, o));

  // A JPEG that ends in the middle of its data.
  auto cut = encode_jpeg(pattern(640, 480, 1), 90);
  cut.resize(cut.size() / 2);
  write_bytes(at("cortada.jpg"), cut);

  // Two frames, red then blue; the TIFF's second page is smaller, so a run's line tells which
  // page it converted.
  write_gif("quadros.gif", {solid(20, 10, 250, 0, 0), solid(20, 10, 0, 0, 250)});
  write_tiff("quadros.tif", {solid(20, 10, 250, 0, 0), solid(12, 8, 0, 0, 250)});

  // Alpha half transparent and fully transparent by turns, over one colour.
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < 30 * 20; ++i) rgba.insert(rgba.end(), {10, 200, 30, static_cast<std::uint8_t>(i % 2 ? 0 : 128)});
  write_png("transparente.png", 30, 20, rgba, true);
  write_tiff_rgba("transparente.tif", 30, 20, rgba);

  write_png("padrao-1000x700.png", pattern(1000, 700, 9));

  picture lossless = pattern(33, 17, 4);
  write_webp_lossless("sem-perda.webp", lossless);
  write_png("sem-perda.png", lossless);

  // A HEIC photo as a phone writes it: stored sideways (the upright picture turned back by 90°
  // counter-clockwise), its turn in its own box and the EXIF orientation 6 beside it.
  picture standing = pattern(480, 640, 3);
  check(write_heic(at("foto.heic"), upright(standing, 8), 6), "foto.heic");
  write_png("foto-em-pe.png", standing);
  return all_written ? 0 : 1;
}
