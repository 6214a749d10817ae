// BMP, ICO and DDS, the picture formats Windows' imaging reads besides the common ones, decoded
// on Linux by libavcodec and compared with ImageMagick's reading of the same files, which
// ImageMagick also wrote (24-bit, palette and 32-bit BMP; an icon of three sizes with a PNG
// picture among them; uncompressed and DXT1 DDS).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "midia_process.h"
#include "picture_files.h"

namespace vortaline::media::testing {
namespace {

int tool(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

TEST(PictureFormats, BmpIcoAndDdsAgreeWithImageMagick) {
  temp_dir dir;
  const std::string source = fixture_file("imagem-amostras", "padrao-1000x700.png");
  const std::string convert = "convert " + source + " ";
  ASSERT_EQ(tool(convert + "-resize 97x61! BMP3:" + (dir / "24.bmp")), 0);
  ASSERT_EQ(tool(convert + "-resize 97x61! -colors 16 -type palette BMP3:" + (dir / "paleta.bmp")), 0);
  ASSERT_EQ(tool(convert + "-resize 50x30! -alpha set -channel A -evaluate set 50% BMP:" + (dir / "32.bmp")), 0);
  // Written in this order: 16, 48 (the largest, so frame 0), 32.
  ASSERT_EQ(tool(convert + "\\( -clone 0 -resize 16x16! \\) \\( -clone 0 -resize 48x48! \\) \\( -clone 0 -resize 32x32! \\) "
                           "-delete 0 " + (dir / "icone.ico")), 0);
  ASSERT_EQ(tool(convert + "-resize 64x48! -define dds:compression=none " + (dir / "plano.dds")), 0);
  ASSERT_EQ(tool(convert + "-resize 64x48! -define dds:compression=dxt1 -define dds:mipmaps=0 " + (dir / "dxt1.dds")), 0);
  struct row {
    std::string file, magick_frame;
    int width, height, frames;
    double tolerance;
  };
  const row rows[] = {
      {"24.bmp", "", 97, 61, 1, 0.0},     {"paleta.bmp", "", 97, 61, 1, 0.0}, {"32.bmp", "", 50, 30, 1, 0.0},
      {"icone.ico", "[1]", 48, 48, 3, 0.0}, {"plano.dds", "", 64, 48, 1, 0.0}, {"dxt1.dds", "", 64, 48, 1, 1.0},
  };
  for (const row& r : rows) {
    process_result info = run_process(midia_program(), {"--imagem-info", dir / r.file});
    EXPECT_EQ(info.exit_code, 0) << r.file << ": " << info.out;
    EXPECT_EQ(info.out, "{\"quadros\":" + std::to_string(r.frames) + ",\"largura\":" + std::to_string(r.width) +
                            ",\"altura\":" + std::to_string(r.height) + "}\n")
        << r.file;
    process_result p = run_process(midia_program(), {"--imagem", dir / r.file, dir / "nosso.png"});
    ASSERT_EQ(p.exit_code, 0) << r.file << ": " << p.out;
    EXPECT_EQ(p.err, "");
    ASSERT_EQ(tool("convert '" + (dir / r.file) + r.magick_frame + "' -alpha off PNG24:" + (dir / "magick.png")), 0);
    picture ours = decode_png(read_file(dir / "nosso.png")), magick = decode_png(read_file(dir / "magick.png"));
    ASSERT_EQ(ours.width, r.width) << r.file;
    ASSERT_EQ(ours.height, r.height) << r.file;
    EXPECT_LE(mean_difference(ours, magick), r.tolerance) << r.file;
  }
  // Every picture of the icon is a frame of its own, the others in the file's order.
  for (const auto& [frame, side] : {std::pair{"1", 16}, std::pair{"2", 32}}) {
    process_result p = run_process(midia_program(), {"--imagem", dir / "icone.ico", dir / "q.png", "--quadro", frame});
    ASSERT_EQ(p.exit_code, 0) << p.out;
    EXPECT_EQ(decode_png(read_file(dir / "q.png")).width, side);
  }
}

}  // namespace
}  // namespace vortaline::media::testing
