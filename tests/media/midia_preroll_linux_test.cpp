// Sound that an encoder stamped before the file's start (Vorbis pre-roll in Ogg): "--video" and
// "--decodificar-audio" both take all of it, from the file's start.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "ffmpeg_fixtures_linux.h"
#include "midia_process.h"

namespace vortaline::media::testing {
namespace {

std::uint32_t ogg_crc(const std::string& page) {
  std::uint32_t crc = 0;
  for (unsigned char byte : page) {
    crc ^= static_cast<std::uint32_t>(byte) << 24;
    for (int i = 0; i < 8; ++i) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// The Vorbis stream's granule positions moved `frames` earlier, page checksums made again: the
// first page then ends before its packets' length, and the demuxer stamps them before zero.
bool move_vorbis_earlier(std::string& file, std::int64_t frames) {
  std::size_t at = 0;
  bool have_serial = false;
  std::uint32_t vorbis_serial = 0;
  int moved = 0;
  while (at + 27 <= file.size()) {
    if (file.compare(at, 4, "OggS") != 0) return false;
    std::size_t segments = static_cast<unsigned char>(file[at + 26]);
    if (at + 27 + segments > file.size()) return false;
    std::size_t length = 27 + segments;
    for (std::size_t i = 0; i < segments; ++i) length += static_cast<unsigned char>(file[at + 27 + i]);
    if (at + length > file.size()) return false;
    std::string page = file.substr(at, length);
    std::uint32_t serial = 0;
    std::memcpy(&serial, page.data() + 14, 4);
    if (page.compare(27 + segments, 7, "\x01vorbis") == 0) have_serial = true, vorbis_serial = serial;
    std::int64_t granule = 0;
    std::memcpy(&granule, page.data() + 6, 8);
    if (have_serial && serial == vorbis_serial && granule > 0) {
      granule -= frames;
      std::memcpy(page.data() + 6, &granule, 8);
      std::memset(page.data() + 22, 0, 4);
      std::uint32_t crc = ogg_crc(page);
      std::memcpy(page.data() + 22, &crc, 4);
      file.replace(at, length, page);
      ++moved;
    }
    at += length;
  }
  return at == file.size() && moved > 0;
}

TEST(SoundBeforeTheStart, CountsFromTheFilesStart) {
  ffmpeg_fixtures files("preroll");
  // 8.2 s of Theora and of quiet mono Vorbis in pages of up to 20 s, so that the first page
  // holds more than the 4.3 s the sound is moved by.
  ASSERT_TRUE(files.make("pre-roll.ogv", "-f lavfi -i testsrc=size=160x120:rate=25:duration=8.2 "
                                         "-f lavfi -i sine=duration=8.2:sample_rate=22050 -c:v libtheora -c:a libvorbis "
                                         "-q:a -1 -ac 1 -page_duration 20000000"));
  std::string ogg = read_file(files.at("pre-roll.ogv"));
  ASSERT_TRUE(move_vorbis_earlier(ogg, 43 * 2205));
  ASSERT_TRUE(write_file(files.at("pre-roll.ogv"), ogg));

  process_result video = run_process(midia_program(), {"--video", files.at("pre-roll.ogv"), files.at("saida.mp4"),
                                                       "--lado", "160", "--kbps-video", "300", "--kbps-audio", "96"});
  EXPECT_EQ(video.exit_code, 0) << video.out;
  EXPECT_NE(video.out.find("ok bytes="), std::string::npos) << video.out;
  EXPECT_NE(video.out.find(" duracao=8.2"), std::string::npos) << video.out;

  process_result sound = run_process(midia_program(), {"--decodificar-audio", files.at("pre-roll.ogv"),
                                                       files.at("som.wav"), "--canais", "1", "--taxa", "22050"});
  EXPECT_EQ(sound.exit_code, 0) << sound.out;
  EXPECT_NE(sound.out.find(" duracao=8.2"), std::string::npos) << sound.out;
}

}  // namespace
}  // namespace vortaline::media::testing
