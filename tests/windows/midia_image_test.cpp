// "--imagem-info" and "--imagem" of the real vortaline-midia.exe under Wine, on pictures written
// here by hand (PNG with stored deflate blocks, uncompressed TIFF, GIF whose codes restart at
// every pixel). What this Wine's imaging component can do is tested as it is: PNG and TIFF
// decoding, frame selection, the conversion to 24-bit BGR, the Fant scaler and the PNG encoder;
// no decoder for HEIC or AVIF (the messages that tell the user what to install); a GIF frame
// that its converter cannot turn into 24-bit BGR. The orientation read through the metadata
// queries and the 90° turns are not in this Wine; tests/unit/image_commands_test.cpp stands for
// them on the command's own logic.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "midia_process.h"
#include "support_win.h"

namespace vortaline::testing {
namespace {

// The converter run through the shared runner, with this file's wide paths.
struct midia_result {
  DWORD exit_code = 0;
  std::string out;
  std::string err;
};
midia_result run_midia(const std::vector<std::wstring>& args) {
  std::vector<std::string> utf8;
  for (const auto& a : args) utf8.push_back(narrow(a));
  media::testing::process_result r = media::testing::run_process(media::testing::midia_program(), utf8);
  return {static_cast<DWORD>(r.exit_code), r.out, r.err};
}

void big32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}
void little16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void little32(std::string& out, std::uint32_t v) {
  little16(out, v & 0xFFFF);
  little16(out, v >> 16);
}

// A PNG of one colour (RGB, or RGBA with alternating alpha 0 and 255), its data in stored
// deflate blocks.
std::string png_file(unsigned w, unsigned h, unsigned char r, unsigned char g, unsigned char b, bool alpha) {
  std::string raw;
  for (unsigned y = 0; y < h; ++y) {
    raw += '\0';
    for (unsigned x = 0; x < w; ++x) {
      raw += static_cast<char>(r), raw += static_cast<char>(g), raw += static_cast<char>(b);
      if (alpha) raw += static_cast<char>(x % 2 ? 0 : 255);
    }
  }
  std::string z = "\x78\x01";
  for (std::size_t at = 0; at < raw.size(); at += 65535) {
    std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    z += static_cast<char>(at + n == raw.size() ? 1 : 0);
    little16(z, static_cast<unsigned>(n));
    little16(z, static_cast<unsigned>(~n & 0xFFFF));
    z += raw.substr(at, n);
  }
  std::uint32_t a = 1, c = 0;
  for (unsigned char byte : raw) a = (a + byte) % 65521, c = (c + a) % 65521;
  big32(z, c << 16 | a);
  auto chunk = [](std::string& out, const char* type, const std::string& data) {
    big32(out, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type) + data;
    out += body;
    big32(out, crc32(body));
  };
  std::string ihdr;
  big32(ihdr, w), big32(ihdr, h);
  ihdr += std::string{8, static_cast<char>(alpha ? 6 : 2), 0, 0, 0};
  std::string png = "\x89PNG\r\n\x1a\n";
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", "");
  return png;
}

struct page {
  unsigned w, h;
  unsigned char r, g, b;
};

// An uncompressed RGB TIFF with one directory per page.
std::string tiff_file(const std::vector<page>& pages) {
  std::string t = "II";
  little16(t, 42);
  little32(t, 8);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const page& p = pages[i];
    const unsigned entries = 9;
    std::uint32_t ifd = static_cast<std::uint32_t>(t.size());
    std::uint32_t bits_at = ifd + 2 + entries * 12 + 4;
    std::uint32_t data_at = bits_at + 6;
    std::uint32_t data_size = p.w * p.h * 3;
    little16(t, entries);
    auto entry = [&](unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value) {
      little16(t, tag), little16(t, type), little32(t, count), little32(t, value);
    };
    entry(256, 4, 1, p.w);
    entry(257, 4, 1, p.h);
    entry(258, 3, 3, bits_at);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 2);
    entry(273, 4, 1, data_at);
    entry(277, 3, 1, 3);
    entry(278, 4, 1, p.h);
    entry(279, 4, 1, data_size);
    little32(t, i + 1 < pages.size() ? data_at + data_size : 0);
    little16(t, 8), little16(t, 8), little16(t, 8);
    for (std::uint32_t k = 0; k < p.w * p.h; ++k)
      t += static_cast<char>(p.r), t += static_cast<char>(p.g), t += static_cast<char>(p.b);
  }
  return t;
}

// A GIF whose frames are each one colour of a two-colour global table. The LZW codes restart
// with a clear code before every pixel, so each code is 3 bits and no table is ever built.
std::string gif_file(unsigned w, unsigned h, int frames) {
  std::string g = "GIF89a";
  little16(g, w), little16(g, h);
  g += std::string{static_cast<char>(0x80), 0, 0};  // global table of 2 colours
  g += std::string{static_cast<char>(250), 0, 0, 0, 0, static_cast<char>(250)};
  for (int f = 0; f < frames; ++f) {
    g += ',';
    little16(g, 0), little16(g, 0), little16(g, w), little16(g, h);
    g += '\0';
    g += '\x02';  // minimum code size: clear = 4, end = 5
    std::string codes;
    std::uint32_t bits = 0;
    int count = 0;
    auto put = [&](unsigned code) {
      bits |= code << count;
      count += 3;
      while (count >= 8) {
        codes += static_cast<char>(bits & 0xFF);
        bits >>= 8;
        count -= 8;
      }
    };
    for (unsigned i = 0; i < w * h; ++i) put(4), put(static_cast<unsigned>(f % 2));
    put(5);
    if (count > 0) codes += static_cast<char>(bits & 0xFF);
    for (std::size_t at = 0; at < codes.size(); at += 255) {
      std::size_t n = std::min<std::size_t>(255, codes.size() - at);
      g += static_cast<char>(n);
      g += codes.substr(at, n);
    }
    g += '\0';
  }
  g += ';';
  return g;
}

// The first bytes of an ISO-BMFF file of the given major brand, then bytes that are no picture.
std::string ftyp_file(const char* brand) {
  std::string f("\0\0\0\x18" "ftyp", 8);
  f += brand;
  f += std::string("\0\0\0\0", 4) + "mif1" + brand + std::string(64, 'x');
  return f;
}

// Width, height, bit depth and colour type from a PNG's header; zeros when it is not a PNG.
struct png_header {
  std::uint32_t width = 0, height = 0;
  int depth = 0, colour_type = -1;
};
png_header header_of(const std::string& png) {
  png_header h;
  if (png.size() < 33 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || png.compare(12, 4, "IHDR") != 0) return h;
  auto at = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(png[i])); };
  h.width = at(16) << 24 | at(17) << 16 | at(18) << 8 | at(19);
  h.height = at(20) << 24 | at(21) << 16 | at(22) << 8 | at(23);
  h.depth = static_cast<int>(at(24));
  h.colour_type = static_cast<int>(at(25));
  return h;
}

class MidiaImageWine : public ::testing::Test {
 protected:
  std::wstring path(const wchar_t* name) const { return dir_.path() + L"\\" + name; }
  temp_folder dir_{L"imagem"};
};

TEST_F(MidiaImageWine, PngAndTiffConvertReducedAndByFrame) {
  ASSERT_TRUE(write_file(path(L"a.png"), png_file(40, 30, 10, 200, 30, false)));
  midia_result r = run_midia({L"--imagem", path(L"a.png"), path(L"a-saida.png"), L"--maior-lado", L"20"});
  EXPECT_EQ(r.exit_code, 0u) << r.out;
  EXPECT_EQ(r.out, "ok largura=20 altura=15 quadros=1 orientacao=1\n");
  png_header h = header_of(read_file(path(L"a-saida.png")));
  EXPECT_EQ(h.width, 20u);
  EXPECT_EQ(h.height, 15u);
  EXPECT_EQ(h.depth, 8);
  EXPECT_EQ(h.colour_type, 2) << "24-bit RGB";

  ASSERT_TRUE(write_file(path(L"t.png"), png_file(6, 4, 1, 2, 3, true)));
  r = run_midia({L"--imagem", path(L"t.png"), path(L"t-saida.png"), L"--maior-lado", L"100"});
  EXPECT_EQ(r.out, "ok largura=6 altura=4 quadros=1 orientacao=1\n") << "a limit never enlarges";
  EXPECT_EQ(header_of(read_file(path(L"t-saida.png"))).colour_type, 2) << "transparency is dropped";

  // The pages differ in size, so the line tells which one was converted.
  ASSERT_TRUE(write_file(path(L"p.tif"), tiff_file({{20, 10, 250, 0, 0}, {12, 8, 0, 0, 250}})));
  r = run_midia({L"--imagem-info", path(L"p.tif")});
  EXPECT_EQ(r.out, "{\"quadros\":2,\"largura\":20,\"altura\":10}\n");
  r = run_midia({L"--imagem", path(L"p.tif"), path(L"p-saida.png"), L"--quadro", L"1"});
  EXPECT_EQ(r.exit_code, 0u) << r.out;
  EXPECT_EQ(r.out, "ok largura=12 altura=8 quadros=2 orientacao=1\n");

  r = run_midia({L"--imagem", path(L"a.png"), path(L"x.png"), L"--quadro", L"3"});
  EXPECT_EQ(r.exit_code, 2u);
  EXPECT_EQ(r.out, "erro USO 0x00000000 a imagem tem 1 quadro(s); o quadro 3 não existe\n");
  EXPECT_FALSE(file_exists(path(L"x.png")));
}

TEST_F(MidiaImageWine, WhatThisWindowsCannotOpenIsToldApart) {
  ASSERT_TRUE(write_file(path(L"foto.heic"), ftyp_file("heic")));
  ASSERT_TRUE(write_file(path(L"foto.avif"), ftyp_file("avif")));
  ASSERT_TRUE(write_file(path(L"texto.png"), "isto não é uma imagem\n"));
  struct row {
    const wchar_t* name;
    DWORD code;
    std::string line;
  };
  const row rows[] = {
      {L"foto.heic", 11,
       "erro SEM_DECODIFICADOR_IMAGEM 0x88982F50 este Windows não abre foto HEIC. Sem instalar nada: exporte a foto "
       "como JPG. Ou instale, na Microsoft Store, as «Extensões de Imagem HEIF» (gratuitas) e, se o Windows pedir, as "
       "«Extensões de Vídeo HEVC» (pagas) (não há decodificador para este formato de imagem)"},
      {L"foto.avif", 11,
       "erro SEM_DECODIFICADOR_IMAGEM 0x88982F50 este Windows não abre imagem AVIF (formato AVIF sem decodificador "
       "neste Windows); exporte como JPG ou PNG, ou procure as «Extensões de Vídeo AV1» da Microsoft Store (não há "
       "decodificador para este formato de imagem)"},
      {L"texto.png", 11,
       "erro SEM_DECODIFICADOR_IMAGEM 0x88982F50 este Windows não tem decodificador para este formato de imagem (não "
       "há decodificador para este formato de imagem)"},
      {L"falta.png", 7,
       "erro ENTRADA_ILEGIVEL 0x80070002 este Windows não conseguiu abrir a imagem (arquivo não encontrado)"},
  };
  for (const auto& r : rows) {
    midia_result p = run_midia({L"--imagem", path(r.name), path(L"saida.png")});
    EXPECT_EQ(p.exit_code, r.code) << p.out;
    EXPECT_EQ(p.out, r.line + "\n");
    midia_result info = run_midia({L"--imagem-info", path(r.name)});
    EXPECT_EQ(info.out, r.line + "\n");
  }
  EXPECT_FALSE(file_exists(path(L"saida.png")));
  EXPECT_FALSE(file_exists(path(L"saida.parcial.png")));
}

// This Wine counts a GIF's frames but its converter cannot make 24-bit BGR from their indexed
// pixels (it fails when the encoder pulls them): the run fails as a write failure and leaves
// nothing behind. Windows itself converts them.
TEST_F(MidiaImageWine, GifFramesAreCountedButThisWineCannotConvertThem) {
  ASSERT_TRUE(write_file(path(L"a.gif"), gif_file(8, 6, 2)));
  midia_result info = run_midia({L"--imagem-info", path(L"a.gif")});
  EXPECT_EQ(info.out, "{\"quadros\":2,\"largura\":8,\"altura\":6}\n");
  midia_result r = run_midia({L"--imagem", path(L"a.gif"), path(L"g.png"), L"--quadro", L"1"});
  EXPECT_EQ(r.exit_code, 8u) << r.out;
  EXPECT_EQ(r.out, "erro SAIDA_NAO_GRAVOU 0x88982F81 falha ao gravar o PNG\n");
  EXPECT_FALSE(file_exists(path(L"g.png")));
  EXPECT_FALSE(file_exists(path(L"g.parcial.png")));
}

}  // namespace
}  // namespace vortaline::testing
