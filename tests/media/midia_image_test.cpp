// "--imagem-info" and "--imagem" run as processes, written once for both builds, on the pictures
// that image_samples writes with the image libraries at build time (picture_fixtures.cmake) and a
// few files built here byte by byte. The PNG written is read back (picture_files.h) and compared
// with the turned original, and on Linux with ImageMagick's and libvips' reductions of the same
// picture.
//
// Where this Wine's imaging component lacks what Windows has, the expectation branches on one of
// the names below; tests/unit/image_commands_test.cpp stands for those Windows behaviours on the
// command's own logic (orientation queries, 90° turns, HEIF decoders that turn by themselves).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "midia_process.h"
#include "picture_files.h"

namespace vortaline::media::testing {
namespace {

// This Wine's component answers "property not found" to every EXIF query (and its flip-rotator
// cannot turn by 90°), so the orientation is 1 and the picture stays as stored.
constexpr bool reads_orientation = !on_windows;
// This Wine has no HEIF, AVIF or WebP decoder (Windows gets them from the Store's extensions);
// Linux decodes them with libheif and libwebp.
constexpr bool decodes_heif_and_webp = !on_windows;
// This Wine decodes a JPEG whole when it opens it, so a JPEG that ends early fails to open
// instead of failing when its pixels are pulled.
constexpr bool opens_a_cut_jpeg = !on_windows;
// This Wine's format converter cannot make 24-bit BGR from a GIF's indexed pixels (it fails when
// the encoder pulls them).
constexpr bool converts_indexed_pixels = !on_windows;

std::string sample(const std::string& name) { return fixture_file("imagem-amostras", name); }

process_result midia(const std::vector<std::string>& args) { return run_process(midia_program(), args); }

picture read_png(const std::string& path) { return decode_png(read_file(path)); }

std::string ok_line(int width, int height, int frames, int orientation) {
  return "ok largura=" + std::to_string(width) + " altura=" + std::to_string(height) +
         " quadros=" + std::to_string(frames) + " orientacao=" + std::to_string(orientation) + "\n";
}

// The written file is an 8-bit RGB PNG (no alpha) of this size.
void expect_rgb_png(const std::string& path, std::uint32_t width, std::uint32_t height) {
  png_header h = png_header_of(read_file(path));
  EXPECT_EQ(h.width, width) << path;
  EXPECT_EQ(h.height, height) << path;
  EXPECT_EQ(h.depth, 8) << path;
  EXPECT_EQ(h.colour_type, 2) << path << ": 24-bit RGB";
}

// Runs a tool of the Linux machine; its exit code.
int tool(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

TEST(MidiaImage, PhonePhotoHeldUprightIsTurnedAndReducedLikeTheAreaTools) {
  temp_dir dir;
  const std::string photo = sample("foto-6.jpg");
  process_result info = midia({"--imagem-info", photo});
  EXPECT_EQ(info.exit_code, 0);
  EXPECT_EQ(info.out, "{\"quadros\":1,\"largura\":4032,\"altura\":3024}\n");

  // Upright where the orientation is read, as stored where it is not.
  auto expect_photo = [](const process_result& p, const std::string& out, int long_side, int short_side) {
    EXPECT_EQ(p.exit_code, 0) << p.out;
    int width = reads_orientation ? short_side : long_side, height = reads_orientation ? long_side : short_side;
    EXPECT_EQ(p.out, ok_line(width, height, 1, reads_orientation ? 6 : 1));
    expect_rgb_png(out, width, height);
  };
  expect_photo(midia({"--imagem", photo, dir / "inteira.png"}), dir / "inteira.png", 4032, 3024);
  expect_photo(midia({"--imagem", photo, dir / "reduzida.png", "--maior-lado", "1000"}), dir / "reduzida.png", 1000,
               750);
  if (on_windows) return;  // the independent tools are Linux programs

  // ImageMagick's area average of our full-size upright picture, and libvips' thumbnail of the
  // JPEG itself (which turns it by the same tag).
  ASSERT_EQ(tool("convert " + (dir / "inteira.png") + " -scale 750x1000! PNG24:" + (dir / "magick.png")), 0);
  ASSERT_EQ(tool("vips thumbnail " + photo + " " + (dir / "vips.png") + " 1000"), 0);
  picture ours = read_png(dir / "reduzida.png"), magick = read_png(dir / "magick.png"), vips = read_png(dir / "vips.png");
  std::printf("mean absolute difference, 4032x3024 JPEG to 750x1000: ImageMagick -scale %.3f, vips thumbnail %.3f "
              "(the two tools between themselves %.3f)\n",
              mean_difference(ours, magick), mean_difference(ours, vips), mean_difference(magick, vips));
  EXPECT_LE(mean_difference(ours, magick), 2.0);
  EXPECT_LE(mean_difference(ours, vips), 2.0);
}

TEST(MidiaImage, EveryOrientationMatchesTheTurnedOriginalPixelForPixel) {
  temp_dir dir;
  ASSERT_EQ(midia({"--imagem", sample("orientacao-1.jpg"), dir / "original.png"}).exit_code, 0);
  picture original = read_png(dir / "original.png");
  ASSERT_EQ(original.width, 37);
  ASSERT_EQ(original.height, 23);
  for (int o = 1; o <= 8; ++o) {
    std::string out = dir / (std::string("o") + std::to_string(o) + ".png");
    process_result r = midia({"--imagem", sample(std::string("orientacao-") + std::to_string(o) + ".jpg"), out});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    picture expected = reads_orientation ? upright(original, o) : original;
    EXPECT_EQ(r.out, ok_line(expected.width, expected.height, 1, reads_orientation ? o : 1));
    picture got = read_png(out);
    EXPECT_EQ(got.width, expected.width) << o;
    EXPECT_TRUE(got.rgb == expected.rgb) << "orientation " << o;
  }
}

TEST(MidiaImage, SecondFrameOfGifAndTiffAndAFrameThatIsNotThere) {
  temp_dir dir;
  // Red then blue; the TIFF's second page is 12 × 8.
  struct row {
    std::string input;
    int second_width, second_height;
    bool converts;
  };
  const row rows[] = {{"quadros.gif", 20, 10, converts_indexed_pixels}, {"quadros.tif", 12, 8, true}};
  for (const auto& r : rows) {
    process_result info = midia({"--imagem-info", sample(r.input)});
    EXPECT_EQ(info.exit_code, 0) << r.input << info.out;
    EXPECT_EQ(info.out, "{\"quadros\":2,\"largura\":20,\"altura\":10}\n") << r.input;
    process_result p = midia({"--imagem", sample(r.input), dir / "segundo.png", "--quadro", "1"});
    if (!r.converts) {
      EXPECT_EQ(p.exit_code, 8) << r.input << p.out;
      EXPECT_EQ(p.out, "erro SAIDA_NAO_GRAVOU 0x88982F81 falha ao gravar o PNG\n") << r.input;
      EXPECT_EQ(dir.names(), std::vector<std::string>{}) << r.input << ": no output and no .parcial file";
      continue;
    }
    EXPECT_EQ(p.exit_code, 0) << r.input << p.out;
    EXPECT_EQ(p.out, ok_line(r.second_width, r.second_height, 2, 1)) << r.input;
    picture second = read_png(dir / "segundo.png");
    ASSERT_EQ(second.width, r.second_width) << r.input;
    EXPECT_EQ(second.rgb[0], 0) << r.input;
    EXPECT_EQ(second.rgb[2], 250) << r.input;
  }
  for (const char* one_frame : {"orientacao-1.jpg", "transparente.png"}) {
    process_result p = midia({"--imagem", sample(one_frame), dir / "x.png", "--quadro", "3"});
    EXPECT_EQ(p.exit_code, 2) << one_frame;
    EXPECT_EQ(p.out, "erro USO 0x00000000 a imagem tem 1 quadro(s); o quadro 3 não existe\n") << one_frame;
    EXPECT_FALSE(file_exists(dir / "x.png")) << one_frame;
  }
}

TEST(MidiaImage, TransparentPicturesComeOutWithoutAlphaAndALargeLimitKeepsTheSize) {
  temp_dir dir;
  // Half and fully transparent pixels by turns over one colour; the TIFF's alpha is unassociated.
  for (const char* input : {"transparente.png", "transparente.tif"}) {
    process_result r = midia({"--imagem", sample(input), dir / "saida.png", "--maior-lado", "5000"});
    EXPECT_EQ(r.exit_code, 0) << input << r.out;
    EXPECT_EQ(r.out, ok_line(30, 20, 1, 1)) << input << ": a limit never enlarges";
    expect_rgb_png(dir / "saida.png", 30, 20);
    picture out = read_png(dir / "saida.png");
    ASSERT_EQ(out.width, 30) << input;
    EXPECT_EQ(std::vector<std::uint8_t>(out.rgb.begin(), out.rgb.begin() + 6),
              (std::vector<std::uint8_t>{10, 200, 30, 10, 200, 30}))
        << input << ": the colours under transparent pixels stay as stored";
  }
}

TEST(MidiaImage, LosslessReductionAtAnOddRatioMatchesImageMagicksAreaAverage) {
  temp_dir dir;
  process_result r = midia({"--imagem", sample("padrao-1000x700.png"), dir / "r.png", "--maior-lado", "300"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out, ok_line(300, 210, 1, 1));
  expect_rgb_png(dir / "r.png", 300, 210);
  if (on_windows) return;  // ImageMagick is a Linux program
  ASSERT_EQ(tool("convert " + sample("padrao-1000x700.png") + " -scale 300x210! PNG24:" + (dir / "m.png")), 0);
  double magick = mean_difference(read_png(dir / "r.png"), read_png(dir / "m.png"));
  std::printf("mean absolute difference, 1000x700 PNG to 300x210: ImageMagick -scale %.3f\n", magick);
  EXPECT_LE(magick, 1.0);
}

// What this Windows has no decoder for: the messages tell the user what to do.
const char heic_missing[] =
    "erro SEM_DECODIFICADOR_IMAGEM 0x88982F50 este Windows não abre foto HEIC. Sem instalar nada: exporte a foto como "
    "JPG. Ou instale, na Microsoft Store, as «Extensões de Imagem HEIF» (gratuitas) e, se o Windows pedir, as "
    "«Extensões de Vídeo HEVC» (pagas) (não há decodificador para este formato de imagem)\n";
// Windows' line repeats the reason in the error's own words; the Linux message is those words.
const std::string no_decoder = system_text(
    "erro SEM_DECODIFICADOR_IMAGEM 0x88982F50 este Windows não tem decodificador para este formato de imagem (não há "
    "decodificador para este formato de imagem)\n",
    "erro SEM_DECODIFICADOR_IMAGEM 0x88982F50 não há decodificador para este formato de imagem\n");

TEST(MidiaImage, LosslessWebPComesOutPixelForPixel) {
  temp_dir dir;
  process_result r = midia({"--imagem", sample("sem-perda.webp"), dir / "a.png"});
  if (!decodes_heif_and_webp) {
    EXPECT_EQ(r.exit_code, 11);
    EXPECT_EQ(r.out, no_decoder);
    EXPECT_EQ(dir.names(), std::vector<std::string>{});
    return;
  }
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out, ok_line(33, 17, 1, 1));
  picture expected = read_png(sample("sem-perda.png"));
  ASSERT_EQ(expected.width, 33);
  EXPECT_TRUE(read_png(dir / "a.png").rgb == expected.rgb);
}

TEST(MidiaImage, HeicPhotoIsTurnedByItsDecoderAndTheTagIsReported) {
  temp_dir dir;
  const std::string photo = sample("foto.heic");
  process_result info = midia({"--imagem-info", photo});
  process_result r = midia({"--imagem", photo, dir / "foto.png"});
  if (!decodes_heif_and_webp) {
    EXPECT_EQ(info.exit_code, 11);
    EXPECT_EQ(info.out, heic_missing);
    EXPECT_EQ(r.exit_code, 11);
    EXPECT_EQ(r.out, heic_missing);
    EXPECT_EQ(dir.names(), std::vector<std::string>{});
    return;
  }
  EXPECT_EQ(info.out, "{\"quadros\":1,\"largura\":480,\"altura\":640}\n");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out,
            "aviso orientacao a foto traz orientação 6; quem decide a rotação é o decodificador " +
                system_text("do Windows", "de imagens") + "\n" +
                ok_line(480, 640, 1, 6));
  picture standing = read_png(sample("foto-em-pe.png"));
  picture out = read_png(dir / "foto.png");
  double difference = mean_difference(out, standing);
  double turned_twice = mean_difference(out, upright(standing, 3));
  std::printf("HEIC upright: mean difference %.2f from the upright original, %.2f from it turned by 180°\n", difference,
              turned_twice);
  EXPECT_LE(difference, 12.0) << "the picture is upright (lossy HEVC aside)";
  EXPECT_GE(turned_twice, 3 * difference);
  process_result small = midia({"--imagem", photo, dir / "pequena.png", "--maior-lado", "320"});
  EXPECT_EQ(small.exit_code, 0);
  EXPECT_EQ(lines_of(small.out).back(), "ok largura=240 altura=320 quadros=1 orientacao=6");
}

TEST(MidiaImage, DamagedAndUnknownFilesLeaveNothingBehind) {
  temp_dir dir;
  // The first bytes of an ISO-BMFF file of the given major brand, then bytes that are no picture.
  auto ftyp_file = [](const std::string& brand) {
    return std::string("\0\0\0\x18" "ftyp", 8) + brand + std::string("\0\0\0\0", 4) + "mif1" + brand +
           std::string("\0\0\0\x08" "junk", 8);
  };
  ASSERT_TRUE(write_file(dir / "quebrada.heic", ftyp_file("heic")));
  ASSERT_TRUE(write_file(dir / "foto.avif", ftyp_file("avif")));
  ASSERT_TRUE(write_file(dir / "texto.jpg", "ola\n"));
  ASSERT_TRUE(write_file(dir / "texto.png", "isto não é uma imagem\n"));
  const std::string avif_text = system_text(
      " este Windows não abre imagem AVIF (formato AVIF sem decodificador neste Windows); exporte como JPG ou PNG, ou "
      "procure as «Extensões de Vídeo AV1» da Microsoft Store",
      " não há decodificador de imagem AVIF neste sistema; exporte como JPG ou PNG");
  const std::string not_opened = system_text("este Windows não conseguiu abrir a imagem", "o sistema não conseguiu abrir a imagem");
  struct row {
    std::string input;
    int code;
    std::string line;
    std::string info;  // what "--imagem-info" answers when it is not the same line
  };
  const row rows[] = {
      opens_a_cut_jpeg
          ? row{sample("cortada.jpg"), 7,
                "erro ENTRADA_ILEGIVEL 0x88982F60 " +
                    system_text("o Windows", "o sistema") +
                    " não conseguiu decodificar os pixels desta imagem (arquivo de imagem danificado)\n",
                "{\"quadros\":1,\"largura\":640,\"altura\":480}\n"}
          : row{sample("cortada.jpg"), 7, "erro ENTRADA_ILEGIVEL 0x80004005 " + not_opened + "\n",
                ""},
      {dir / "texto.jpg", 11, no_decoder, ""},
      {dir / "texto.png", 11, no_decoder, ""},
      decodes_heif_and_webp
          ? row{dir / "quebrada.heic", 7,
                "erro ENTRADA_ILEGIVEL 0x88982F61 " +
                    system_text("o Windows não conseguiu abrir esta foto HEIC (arquivo danificado, perfil de cor que "
                                "ele não lê ou falta o decodificador HEVC); exporte a foto como JPG\n",
                                "o sistema não conseguiu abrir esta foto HEIC (arquivo danificado ou perfil de cor que "
                                "ele não lê); exporte a foto como JPG\n"),
                ""}
          : row{dir / "quebrada.heic", 11, heic_missing, ""},
      // libheif refuses the broken file; this Wine has no decoder at all. Either way the AVIF message.
      decodes_heif_and_webp
          ? row{dir / "foto.avif", 11, "erro SEM_DECODIFICADOR_IMAGEM 0x88982F61" + avif_text + "\n", ""}
          : row{dir / "foto.avif", 11,
                "erro SEM_DECODIFICADOR_IMAGEM 0x88982F50" + avif_text +
                    " (não há decodificador para este formato de imagem)\n",
                ""},
      {dir / "falta.jpg", 7,
       "erro ENTRADA_ILEGIVEL 0x80070002 " + not_opened + " (arquivo não encontrado)\n", ""},
  };
  for (const auto& r : rows) {
    process_result p = midia({"--imagem", r.input, dir / "saida.png"});
    EXPECT_EQ(p.exit_code, r.code) << r.input;
    EXPECT_EQ(p.out, r.line);
    process_result info = midia({"--imagem-info", r.input});
    EXPECT_EQ(info.out, r.info.empty() ? r.line : r.info) << r.input;
  }
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"foto.avif", "quebrada.heic", "texto.jpg", "texto.png"}))
      << "no output and no .parcial file";
}

}  // namespace
}  // namespace vortaline::media::testing
