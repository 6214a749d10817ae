// "--imagem-info" and "--imagem" end to end on the Linux build: pictures written at test time
// with the image libraries themselves (the EXIF orientation put into the JPEG by hand), the
// converter run as a process, its PNG read back and compared with the turned original or with
// ImageMagick's and libvips' reductions of the same picture.
#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "image_fixtures_linux.h"
#include "midia_process.h"

// The HEVC encoder that writes the HEIC pictures keeps one allocation until the process ends;
// the leak checker of the sanitizer build is told so (the converter itself does not use it).
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265\n"; }

namespace vortaline::media::testing {
namespace {

namespace fs = std::filesystem;
// VORTALINE_MIDIA has to expand to something a string can be built from; run() below passes it on
// as the program to start.
const std::string midia = VORTALINE_MIDIA;

// Smooth gradients with a few sharp edges and some noise: a turn or a flip shows everywhere,
// and the reductions have both flat and busy parts to average.
picture pattern(int w, int h, unsigned seed = 1) {
  // The cast comes first so that the product is worked out in size_t and not in int.
  picture p{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3)};
  // std::mt19937 gives the same sequence for the same seed wherever it runs, so a test sees the
  // same picture each time.
  std::mt19937 random(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* q = p.rgb.data() + (static_cast<std::size_t>(y) * w + x) * 3;
      // From -8 to 8. The remainder becomes an int before the subtraction, since an unsigned one
      // would wrap below zero.
      int noise = static_cast<int>(random() % 17) - 8;
      // Before the noise, 0 at the left and 255 at the right: column 18 of 37 gives 18 * 255 / 36
      // = 127. The max keeps a picture one pixel wide from dividing by zero, and the clamp keeps
      // the noise from wrapping round in a byte.
      q[0] = static_cast<std::uint8_t>(std::clamp(x * 255 / std::max(1, w - 1) + noise, 0, 255));
      q[1] = static_cast<std::uint8_t>(std::clamp(y * 255 / std::max(1, h - 1) - noise, 0, 255));
      // Stepped bands, 7 pixels to a step across and 5 down: in the first row columns 0 to 6 are
      // 220, 7 to 20 are 40, and 21 starts 220 again. The unequal steps make a picture with
      // swapped axes differ.
      q[2] = static_cast<std::uint8_t>((x / 7 + y / 5) % 3 == 0 ? 220 : 40);
    }
  return p;
}

picture solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  picture p{w, h, {}};
  for (int i = 0; i < w * h; ++i) p.rgb.insert(p.rgb.end(), {r, g, b});
  return p;
}

// `pixels` holds w * h * 4 bytes with alpha and w * h * 3 without; the stride of 0 means rows
// without padding. A failed assertion returns from this helper only, and the calling test goes on.
void write_png(const std::string& path, int w, int h, const std::vector<std::uint8_t>& pixels, bool alpha) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr));
}

// A PNG read back as 8-bit RGB, and whether the file itself has an alpha channel.
picture read_png(const std::string& path, bool* has_alpha = nullptr) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  picture p;
  // An unreadable file gives a picture without pixels, which mean_difference scores as 1e9, so a
  // missing output cannot pass an upper bound.
  if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
  // This has to come before the next assignment: libpng has just put the file's own format here,
  // and the line below replaces it with the one wanted for the output.
  if (has_alpha) *has_alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  image.format = PNG_FORMAT_RGB;
  p.width = image.width;
  p.height = image.height;
  // The size depends on the format set above: 37 x 23 in RGB takes 2553 bytes.
  p.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) return picture{};
  return p;
}

// Reads only the first pixel of each frame, so the frames have to be of one colour, as solid()
// makes them. The list cannot be empty, because the screen takes its size from the first frame.
void write_gif(const std::string& path, const std::vector<picture>& frames) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  ASSERT_NE(gif, nullptr);
  // Chooses GIF89a; the version goes out with the screen descriptor, so it has to be set before
  // it.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, frames[0].width, frames[0].height, 8, 0, nullptr);
  for (const auto& f : frames) {
    // Each frame is one colour with a local table of two: its colour and black.
    GifColorType colours[2] = {{f.rgb[0], f.rgb[1], f.rgb[2]}, {0, 0, 0}};
    ColorMapObject* map = GifMakeMapObject(2, colours);
    EGifPutImageDesc(gif, 0, 0, f.width, f.height, false, map);
    // Index 0 throughout picks the frame's colour; no pixel uses the black entry.
    std::vector<GifPixelType> line(f.width, 0);
    for (int y = 0; y < f.height; ++y) EGifPutLine(gif, line.data(), f.width);
    // giflib keeps its own copy of the table for the frame, so this one is still ours to free.
    GifFreeMapObject(map);
  }
  EGifCloseFile(gif, &error);
}

void write_tiff(const std::string& path, const std::vector<picture>& pages) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  for (const auto& p : pages) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    for (int y = 0; y < p.height; ++y) TIFFWriteScanline(tiff, const_cast<std::uint8_t*>(p.at(0, y)), y, 0);
    // Finishes this page and starts an empty one, which is why the tags are set again for each
    // picture.
    TIFFWriteDirectory(tiff);
  }
  TIFFClose(tiff);
}

// Output pixel (x, y) of a picture shown upright shows stored pixel source(x, y), for each EXIF
// orientation as its definition states it (where the stored first row and column belong).
picture upright(const picture& s, int orientation) {
  // Orientations 5 to 8 swap the axes, so 37 x 23 stored is 23 x 37 shown. The number of bytes
  // stays the same, hence the resize to the source's size.
  bool sideways = orientation >= 5;
  picture out{sideways ? s.height : s.width, sideways ? s.width : s.height, {}};
  out.rgb.resize(s.rgb.size());
  int w = s.width, h = s.height;
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      // Orientation 1 has no case below and keeps these, which copies the picture unchanged.
      int sx = x, sy = y;
      // Orientation 6 on a stored 37 x 23: the output's top right corner (22, 0) reads sx = 0, sy
      // = 23 - 1 - 22 = 0, the stored top left, and the output's (0, 0) reads (0, 22), the stored
      // bottom left.
      switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y; sy = x; break;                  // transposed
        case 6: sx = y; sy = h - 1 - x; break;          // stored top row on the right
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;  // transversed
        case 8: sx = w - 1 - y; sy = x; break;          // stored top row on the left
      }
      std::memcpy(out.rgb.data() + (static_cast<std::size_t>(y) * out.width + x) * 3, s.at(sx, sy), 3);
    }
  return out;
}

double mean_difference(const picture& a, const picture& b) {
  // Pictures that cannot be compared get a value far above any real mean, which is at most 255, so
  // they fail the limits the tests set.
  if (a.width != b.width || a.height != b.height || a.rgb.empty()) return 1e9;
  double sum = 0;
  for (std::size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
  // The mean is over channel values, three to a pixel, in levels of 0 to 255.
  return sum / a.rgb.size();
}

// Gives each test an empty folder of its own, so fixed file names do not clash between tests and a
// test can check everything its runs left behind.
class MidiaImage : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the folder's final name over the X's, so it needs a string it may change.
    std::string pattern_text = (fs::temp_directory_path() / "midia-imagem-XXXXXX").string();
    dir_ = mkdtemp(pattern_text.data());
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const auto& e : fs::directory_iterator(dir_)) all.push_back(e.path().filename().string());
    // A folder is listed in no particular order; sorting lets a test compare the names with a
    // fixed list.
    std::sort(all.begin(), all.end());
    return all;
  }
  process_result run(const std::vector<std::string>& args) { return run_process(midia, args); }
  // Runs a tool of the machine; its exit code.
  static int tool(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }
  std::string dir_;
};

TEST_F(MidiaImage, PhonePhotoHeldUprightIsTurnedAndReducedLikeTheAreaTools) {
  picture stored = photo_like(4032, 3024);
  auto jpeg = with_orientation(encode_jpeg(stored, 92), 6);
  write_bytes(path("foto.jpg"), jpeg);

  process_result info = run({"--imagem-info", path("foto.jpg")});
  EXPECT_EQ(info.exit_code, 0);
  // For a JPEG the size is reported as stored, before the turn that swaps it in the conversion
  // below.
  EXPECT_EQ(info.out, "{\"quadros\":1,\"largura\":4032,\"altura\":3024}\n");

  process_result full = run({"--imagem", path("foto.jpg"), path("inteira.png")});
  EXPECT_EQ(full.exit_code, 0) << full.out;
  EXPECT_EQ(full.out, "ok largura=3024 altura=4032 quadros=1 orientacao=6\n");
  picture whole = read_png(path("inteira.png"));
  ASSERT_EQ(whole.width, 3024);
  ASSERT_EQ(whole.height, 4032);

  process_result reduced = run({"--imagem", path("foto.jpg"), path("reduzida.png"), "--maior-lado", "1000"});
  EXPECT_EQ(reduced.exit_code, 0) << reduced.out;
  // The limit applies to the longer side after the turn: 4032 becomes 1000 and 3024 * 1000 / 4032
  // = 750.
  EXPECT_EQ(reduced.out, "ok largura=750 altura=1000 quadros=1 orientacao=6\n");
  picture ours = read_png(path("reduzida.png"));
  ASSERT_EQ(ours.width, 750);
  ASSERT_EQ(ours.height, 1000);

  // ImageMagick's area average of our full-size upright picture, and libvips' thumbnail of the
  // JPEG itself (which turns it by the same tag).
  ASSERT_EQ(tool("convert " + path("inteira.png") + " -scale 750x1000! PNG24:" + path("magick.png")), 0);
  // Given one number, vips fits the picture in a 1000 x 1000 box, which also gives 750 x 1000;
  // another size would make mean_difference return 1e9.
  ASSERT_EQ(tool("vips thumbnail " + path("foto.jpg") + " " + path("vips.png") + " 1000"), 0);
  double magick = mean_difference(ours, read_png(path("magick.png")));
  double vips = mean_difference(ours, read_png(path("vips.png")));
  std::printf("mean absolute difference, 4032x3024 JPEG to 750x1000: ImageMagick -scale %.3f, vips thumbnail %.3f "
              "(the two tools between themselves %.3f)\n",
              magick, vips, mean_difference(read_png(path("magick.png")), read_png(path("vips.png"))));
  EXPECT_LE(magick, 2.0);
  EXPECT_LE(vips, 2.0);
}

// JPEG is lossy, so the expected pixels come from the converter's own output for orientation 1.
// The eight files share the same compressed data, and the decoding loss is therefore the same on
// both sides, which allows an exact comparison.
TEST_F(MidiaImage, EveryOrientationMatchesTheTurnedOriginalPixelForPixel) {
  auto jpeg = encode_jpeg(pattern(37, 23, 5), 90);
  write_bytes(path("o1.jpg"), with_orientation(jpeg, 1));
  ASSERT_EQ(run({"--imagem", path("o1.jpg"), path("o1.png")}).exit_code, 0);
  picture original = read_png(path("o1.png"));
  ASSERT_EQ(original.width, 37);
  for (int o = 1; o <= 8; ++o) {
    std::string in = path("o" + std::to_string(o) + ".jpg"), out = path("o" + std::to_string(o) + "-out.png");
    write_bytes(in, with_orientation(jpeg, o));
    process_result r = run({"--imagem", in, out});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    picture expected = upright(original, o);
    EXPECT_EQ(r.out, "ok largura=" + std::to_string(expected.width) + " altura=" + std::to_string(expected.height) +
                         " quadros=1 orientacao=" + std::to_string(o) + "\n");
    picture got = read_png(out);
    EXPECT_EQ(got.width, expected.width) << o;
    EXPECT_TRUE(got.rgb == expected.rgb) << "orientation " << o;
  }
}

TEST_F(MidiaImage, SecondFrameOfGifAndTiffAndAFrameThatIsNotThere) {
  // Red then blue, so the first channel and the third tell which frame was converted.
  std::vector<picture> frames = {solid(20, 10, 250, 0, 0), solid(20, 10, 0, 0, 250)};
  write_gif(path("a.gif"), frames);
  write_tiff(path("a.tif"), frames);
  for (const char* name : {"a.gif", "a.tif"}) {
    process_result info = run({"--imagem-info", path(name)});
    EXPECT_EQ(info.out, "{\"quadros\":2,\"largura\":20,\"altura\":10}\n") << name;
    // Frames are counted from 0, so 1 asks for the second; the "quadros=2" in the answer is still
    // the file's total.
    process_result r = run({"--imagem", path(name), path("segundo.png"), "--quadro", "1"});
    EXPECT_EQ(r.exit_code, 0) << name << r.out;
    EXPECT_EQ(r.out, "ok largura=20 altura=10 quadros=2 orientacao=1\n") << name;
    picture second = read_png(path("segundo.png"));
    ASSERT_EQ(second.width, 20) << name;
    EXPECT_EQ(second.rgb[0], 0) << name;
    EXPECT_EQ(second.rgb[2], 250) << name;
  }
  write_bytes(path("um.jpg"), encode_jpeg(pattern(16, 16), 90));
  // The picture has one frame, number 0, so 3 is refused as a usage error, before any output
  // exists.
  process_result r = run({"--imagem", path("um.jpg"), path("x.png"), "--quadro", "3"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "erro USO 0x00000000 a imagem tem 1 quadro(s); o quadro 3 não existe\n");
  EXPECT_FALSE(fs::exists(path("x.png")));
}

TEST_F(MidiaImage, TransparentPngComesOutWithoutAlphaAndALargeLimitKeepsTheSize) {
  std::vector<std::uint8_t> rgba;
  // Even pixels have alpha 128 and odd ones 0, all over the same colour.
  for (int i = 0; i < 30 * 20; ++i) rgba.insert(rgba.end(), {10, 200, 30, static_cast<std::uint8_t>(i % 2 ? 0 : 128)});
  write_png(path("t.png"), 30, 20, rgba, true);
  process_result r = run({"--imagem", path("t.png"), path("saida.png"), "--maior-lado", "5000"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out, "ok largura=30 altura=20 quadros=1 orientacao=1\n");
  // Starts as true so that the check below also fails when read_png cannot open the file and
  // leaves it alone.
  bool alpha = true;
  picture out = read_png(path("saida.png"), &alpha);
  EXPECT_FALSE(alpha);
  ASSERT_EQ(out.width, 30);
  // Two pixels, one half transparent and one fully: blending with a background would have changed
  // their colours.
  EXPECT_EQ(std::vector<std::uint8_t>(out.rgb.begin(), out.rgb.begin() + 6), (std::vector<std::uint8_t>{10, 200, 30, 10, 200, 30}))
      << "the colours under transparent pixels stay as stored";
}

TEST_F(MidiaImage, LosslessWebPComesOutPixelForPixel) {
  picture p = pattern(33, 17, 4);
  std::uint8_t* encoded = nullptr;
  // Returns 0 on failure. The buffer belongs to the caller and goes back through WebPFree once its
  // bytes are copied.
  std::size_t size = WebPEncodeLosslessRGB(p.rgb.data(), p.width, p.height, p.width * 3, &encoded);
  ASSERT_GT(size, 0u);
  write_bytes(path("a.webp"), std::vector<std::uint8_t>(encoded, encoded + size));
  WebPFree(encoded);
  process_result r = run({"--imagem", path("a.webp"), path("a.png")});
  EXPECT_EQ(r.out, "ok largura=33 altura=17 quadros=1 orientacao=1\n");
  EXPECT_TRUE(read_png(path("a.png")).rgb == p.rgb);
}

// Each output pixel covers 10/3 source pixels a side, so pixels on its edges count only in part.
// Both files are PNG, so no compression loss enters the difference and the limit is tighter than
// for the JPEG.
TEST_F(MidiaImage, LosslessReductionAtAnOddRatioMatchesImageMagicksAreaAverage) {
  picture p = pattern(1000, 700, 9);
  write_png(path("p.png"), p.width, p.height, p.rgb, false);
  process_result r = run({"--imagem", path("p.png"), path("r.png"), "--maior-lado", "300"});
  EXPECT_EQ(r.out, "ok largura=300 altura=210 quadros=1 orientacao=1\n");
  ASSERT_EQ(tool("convert " + path("p.png") + " -scale 300x210! PNG24:" + path("m.png")), 0);
  double magick = mean_difference(read_png(path("r.png")), read_png(path("m.png")));
  std::printf("mean absolute difference, 1000x700 PNG to 300x210: ImageMagick -scale %.3f\n", magick);
  EXPECT_LE(magick, 1.0);
}

TEST_F(MidiaImage, HeicPhotoIsTurnedByItsDecoderAndTheTagIsReported) {
  picture upright_photo = pattern(480, 640, 3);
  // Stored sideways: the upright picture turned back by 90° counter-clockwise.
  picture stored = upright(upright_photo, 8);
  ASSERT_TRUE(write_heic(path("foto.heic"), stored, 6));
  process_result info = run({"--imagem-info", path("foto.heic")});
  // Already the upright size, unlike the JPEG's, because the decoder itself turns a HEIC.
  EXPECT_EQ(info.out, "{\"quadros\":1,\"largura\":480,\"altura\":640}\n");
  process_result r = run({"--imagem", path("foto.heic"), path("foto.png")});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out,
            "aviso orientacao a foto traz orientação 6; quem decide a rotação é o decodificador do Windows\n"
            "ok largura=480 altura=640 quadros=1 orientacao=6\n");
  picture out = read_png(path("foto.png"));
  double difference = mean_difference(out, upright_photo);
  // Half a turn keeps the size, so the two means can be compared.
  double turned_twice = mean_difference(out, upright(upright_photo, 3));
  std::printf("HEIC upright: mean difference %.2f from the upright original, %.2f from it turned by 180°\n", difference,
              turned_twice);
  EXPECT_LE(difference, 12.0) << "the picture is upright (lossy HEVC aside)";
  // Guards the limit above: a picture that looked much the same either way up would pass it
  // without proving the turn.
  EXPECT_GE(turned_twice, 3 * difference);
  process_result small = run({"--imagem", path("foto.heic"), path("pequena.png"), "--maior-lado", "320"});
  EXPECT_EQ(small.exit_code, 0);
  // Only the last line is compared, since the orientation warning comes before it; 480 * 320 / 640
  // = 240.
  EXPECT_EQ(lines_of(small.out).back(), "ok largura=240 altura=320 quadros=1 orientacao=6");
}

TEST_F(MidiaImage, DamagedAndUnknownFilesLeaveNothingBehind) {
  auto jpeg = encode_jpeg(pattern(640, 480), 90);
  // Half the file keeps the header, so the picture opens and the failure comes while its pixels
  // are decoded.
  jpeg.resize(jpeg.size() / 2);
  write_bytes(path("cortada.jpg"), jpeg);
  write_bytes(path("texto.jpg"), std::vector<std::uint8_t>{'o', 'l', 'a', '\n'});
  // A complete 24-byte "ftyp" box naming HEIC, then an empty 8-byte box: enough to be taken for a
  // HEIC, with no picture inside.
  std::vector<std::uint8_t> heic{0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1',
                                 'h', 'e', 'i', 'c', 0, 0, 0, 8, 'j', 'u', 'n', 'k'};
  write_bytes(path("quebrada.heic"), heic);
  struct row {
    std::string input;
    int code;
    std::string line;
  };
  const row rows[] = {
      {"cortada.jpg", 7,
       "erro ENTRADA_ILEGIVEL 0x88982F60 o Windows não conseguiu decodificar os pixels desta imagem (arquivo de imagem "
       "danificado)"},
      {"texto.jpg", 11,
       "erro SEM_DECODIFICADOR_IMAGEM 0x88982F50 este Windows não tem decodificador para este formato de imagem (não há "
       "decodificador para este formato de imagem)"},
      {"quebrada.heic", 7,
       "erro ENTRADA_ILEGIVEL 0x88982F61 o Windows não conseguiu abrir esta foto HEIC (arquivo danificado, perfil de cor "
       "que ele não lê ou falta o decodificador HEVC); exporte a foto como JPG"},
      {"falta.jpg", 7, "erro ENTRADA_ILEGIVEL 0x80070002 este Windows não conseguiu abrir a imagem (arquivo não encontrado)"},
  };
  // The runs share one output name, and "falta.jpg" is deliberately never written; the list of
  // names after the loop then covers all the failures at once.
  for (const auto& r : rows) {
    process_result p = run({"--imagem", path(r.input), path("saida.png")});
    EXPECT_EQ(p.exit_code, r.code) << r.input;
    EXPECT_EQ(p.out, r.line + "\n");
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"cortada.jpg", "quebrada.heic", "texto.jpg"}))
      << "no output and no .parcial file";
}

}  // namespace
}  // namespace vortaline::media::testing
