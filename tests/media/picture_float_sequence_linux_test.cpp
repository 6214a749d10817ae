// Pictures the Linux decoders used to refuse: TIFF of 32-bit floating-point samples (libtiff's
// RGBA reader does not take them), scaled to 8 bits and compared with ImageMagick's reading; and
// the still image of an AVIF image sequence (main brand "avis"), compared with ffmpeg's first frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "midia_process.h"
#include "picture_files.h"

namespace vortaline::media::testing {
namespace {

int tool(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

TEST(PictureFloatAndSequence, FloatTiffAgreesWithImageMagick) {
  temp_dir dir;
  const std::string convert = "convert " + fixture_file("imagem-amostras", "padrao-1000x700.png") + " -resize 97x61! ";
  const std::string floating = " -depth 32 -define quantum:format=floating-point ";
  // RGBA in strips; grey in 32 × 32 tiles; RGB compressed with the floating-point predictor.
  ASSERT_EQ(tool(convert + "-alpha set -channel A -evaluate set 50% +channel" + floating + (dir / "rgba.tif")), 0);
  ASSERT_EQ(tool(convert + "-colorspace gray" + floating + "-define tiff:tile-geometry=32x32 " + (dir / "cinza.tif")), 0);
  ASSERT_EQ(tool(convert + "-alpha off" + floating + "-compress zip -define tiff:predictor=3 " + (dir / "rgb.tif")), 0);
  for (const char* file : {"rgba.tif", "cinza.tif", "rgb.tif"}) {
    process_result info = run_process(midia_program(), {"--imagem-info", dir / file});
    EXPECT_EQ(info.out, "{\"quadros\":1,\"largura\":97,\"altura\":61}\n") << file;
    process_result p = run_process(midia_program(), {"--imagem", dir / file, dir / "nosso.png"});
    ASSERT_EQ(p.exit_code, 0) << file << ": " << p.out;
    ASSERT_EQ(tool("convert '" + (dir / file) + "' -alpha off PNG24:" + (dir / "magick.png")), 0) << file;
    picture ours = decode_png(read_file(dir / "nosso.png")), magick = decode_png(read_file(dir / "magick.png"));
    ASSERT_EQ(ours.width, 97) << file;
    ASSERT_EQ(ours.height, 61) << file;
    EXPECT_LE(mean_difference(ours, magick), 1.0) << file;
  }
}

TEST(PictureFloatAndSequence, AnAvifSequenceGivesItsStillImage) {
  temp_dir dir;
  ASSERT_EQ(tool("ffmpeg -nostdin -y -f lavfi -i testsrc=size=64x48:rate=5:duration=1 -c:v libaom-av1 -cpu-used 8 "
                 "-pix_fmt yuv420p " + (dir / "sequencia.avif")), 0);
  ASSERT_EQ(read_file(dir / "sequencia.avif").substr(8, 4), "avis");
  process_result info = run_process(midia_program(), {"--imagem-info", dir / "sequencia.avif"});
  EXPECT_EQ(info.out, "{\"quadros\":1,\"largura\":64,\"altura\":48}\n");
  process_result p = run_process(midia_program(), {"--imagem", dir / "sequencia.avif", dir / "nosso.png"});
  ASSERT_EQ(p.exit_code, 0) << p.out;
  ASSERT_EQ(tool("ffmpeg -nostdin -y -i " + (dir / "sequencia.avif") + " -frames:v 1 " + (dir / "ffmpeg.png")), 0);
  picture ours = decode_png(read_file(dir / "nosso.png")), first = decode_png(read_file(dir / "ffmpeg.png"));
  ASSERT_EQ(ours.width, 64);
  EXPECT_LE(mean_difference(ours, first), 2.0);
}

}  // namespace
}  // namespace vortaline::media::testing
