// Damaged files through the converter: the image libraries and FFmpeg fail quietly, and the
// protocol stream carries exactly the converter's own lines (libpng, libjpeg, libtiff and FFmpeg
// print their complaints on standard error unless they are told not to).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midia_process.h"

namespace vortaline::media::testing {
namespace {

std::string damaged(const std::string& bytes, std::size_t at, std::size_t length, char with) {
  std::string copy = bytes;
  for (std::size_t i = at; i < at + length && i < copy.size(); ++i) copy[i] = with;
  return copy;
}

TEST(LibraryMessages, DamagedFilesGiveOnlyTheConvertersLines) {
  temp_dir dir;
  const std::string png = read_file(fixture_file("imagem-amostras", "padrao-1000x700.png"));
  const std::string jpeg = read_file(fixture_file("imagem-amostras", "foto-6.jpg"));
  const std::string tiff = read_file(fixture_file("imagem-amostras", "quadros.tif"));
  const std::string mp4 = read_file(fixture_file("midia-amostras", "av.mp4"));
  ASSERT_FALSE(png.empty() || jpeg.empty() || tiff.empty() || mp4.empty());
  // The IHDR's CRC, the middle of the JPEG's entropy-coded data, the TIFF's first directory, and
  // the middle of the MP4's media data (its index at the end stays whole).
  ASSERT_TRUE(write_file(dir / "crc.png", damaged(png, 29, 4, '\0')));
  ASSERT_TRUE(write_file(dir / "meio.jpg", damaged(jpeg, jpeg.size() / 2, 4000, '\x55')));
  ASSERT_TRUE(write_file(dir / "diretorio.tif", damaged(tiff, 8, 64, '\xEE')));
  ASSERT_TRUE(write_file(dir / "meio.mp4", damaged(mp4, mp4.size() / 3, mp4.size() / 3, '\x7F')));
  struct run {
    std::vector<std::string> args;
    bool protocol_on_stderr;
  };
  const run runs[] = {
      {{"--imagem", dir / "crc.png", dir / "a.png"}, false},
      {{"--imagem-info", dir / "crc.png"}, false},
      {{"--imagem", dir / "meio.jpg", dir / "b.png"}, false},
      {{"--imagem", dir / "diretorio.tif", dir / "c.png"}, false},
      {{"--imagem-info", dir / "diretorio.tif"}, false},
      {{"--info", dir / "meio.mp4"}, false},
      {{"--decodificar-audio", dir / "meio.mp4", dir / "d.wav", "--canais", "2", "--taxa", "44100"}, false},
      {{"--video", dir / "meio.mp4", dir / "e.mp4", "--kbps-video", "300"}, false},
      {{"--miniaturas", dir / "meio.mp4", "--quantas", "3", "--altura", "60"}, true},
  };
  for (const auto& r : runs) {
    process_result p = run_process(midia_program(), r.args);
    const std::string& protocol = r.protocol_on_stderr ? p.err : p.out;
    const std::string& other = r.protocol_on_stderr ? p.out : p.err;
    if (!r.protocol_on_stderr) EXPECT_EQ(other, "") << r.args[0] << " " << r.args[1];
    for (const std::string& line : lines_of(protocol)) {
      bool ours = line.rfind("erro ", 0) == 0 || line.rfind("ok", 0) == 0 || line.rfind("p ", 0) == 0 ||
                  line.rfind("aviso ", 0) == 0 || line.rfind("{", 0) == 0;
      EXPECT_TRUE(ours) << r.args[0] << " " << r.args[1] << ": " << line;
    }
    if (p.exit_code != 0) EXPECT_EQ(lines_of(protocol).back().rfind("erro ", 0), 0u) << protocol;
  }
}

}  // namespace
}  // namespace vortaline::media::testing
