// Ogg files as real ones come: sound that an encoder stamped before the file's start (Vorbis
// pre-roll), which "--video" and "--decodificar-audio" both take whole from the file's start; and
// damaged headers, which are a damaged file and not a missing decoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

// Each page of an Ogg file handed to `change` with the offset of its body; a page it changed gets
// its checksum made again. False when the file is not a whole run of pages or nothing changed.
template <typename Change>
bool rewrite_pages(std::string& file, Change change) {
  std::size_t at = 0;
  int changed = 0;
  while (at + 27 <= file.size()) {
    if (file.compare(at, 4, "OggS") != 0) return false;
    std::size_t segments = static_cast<unsigned char>(file[at + 26]);
    if (at + 27 + segments > file.size()) return false;
    std::size_t length = 27 + segments;
    for (std::size_t i = 0; i < segments; ++i) length += static_cast<unsigned char>(file[at + 27 + i]);
    if (at + length > file.size()) return false;
    std::string page = file.substr(at, length);
    if (change(page, 27 + segments)) {
      std::memset(page.data() + 22, 0, 4);
      std::uint32_t crc = ogg_crc(page);
      std::memcpy(page.data() + 22, &crc, 4);
      file.replace(at, length, page);
      ++changed;
    }
    at += length;
  }
  return at == file.size() && changed > 0;
}

// The Vorbis stream's granule positions moved `frames` earlier: the first page then ends before
// its packets' length, and the demuxer stamps them before zero.
bool move_vorbis_earlier(std::string& file, std::int64_t frames) {
  bool have_serial = false;
  std::uint32_t vorbis_serial = 0;
  return rewrite_pages(file, [&](std::string& page, std::size_t body) {
    std::uint32_t serial = 0;
    std::memcpy(&serial, page.data() + 14, 4);
    if (page.compare(body, 7, "\x01vorbis") == 0) have_serial = true, vorbis_serial = serial;
    std::int64_t granule = 0;
    std::memcpy(&granule, page.data() + 6, 8);
    if (!have_serial || serial != vorbis_serial || granule <= 0) return false;
    granule -= frames;
    std::memcpy(page.data() + 6, &granule, 8);
    return true;
  });
}

// The Theora setup header's first bytes after its name scrambled: the page is whole, the header
// does not parse.
bool damage_theora_setup(std::string& file) {
  return rewrite_pages(file, [](std::string& page, std::size_t) {
    std::size_t setup = page.find("\x82theora");
    if (setup == std::string::npos || setup + 7 + 48 > page.size()) return false;
    for (std::size_t i = setup + 7; i < setup + 7 + 48; ++i) page[i] = static_cast<char>(page[i] ^ 0x5A);
    return true;
  });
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

TEST(DamagedOggHeaders, AreADamagedFileNotAMissingDecoder) {
  ffmpeg_fixtures files("ogg-headers");
  ASSERT_TRUE(files.make("danificado.ogv", "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -c:v libtheora"));
  std::string ogg = read_file(files.at("danificado.ogv"));
  ASSERT_TRUE(damage_theora_setup(ogg));
  ASSERT_TRUE(write_file(files.at("danificado.ogv"), ogg));
  const std::string file = files.at("danificado.ogv");
  const std::string reason = "o sistema não conseguiu preparar a leitura do vídeo (THEORA)";

  process_result info = run_process(midia_program(), {"--info", file});
  EXPECT_EQ(info.exit_code, 0) << info.out;
  EXPECT_NE(info.out.find("\"decodifica\":false,\"motivo\":\"" + reason + "\""), std::string::npos) << info.out;
  const std::vector<std::vector<std::string>> commands = {
      {"--quadros", file, "--inicio-ms", "0", "--largura", "16"},
      {"--miniaturas", file, "--quantas", "2", "--altura", "20"},
      {"--video", file, files.at("saida.mp4"), "--lado", "160", "--kbps-video", "300", "--kbps-audio", "96"},
  };
  for (const auto& command : commands) {
    process_result p = run_process(midia_program(), command);
    EXPECT_EQ(p.exit_code, 7) << command[0] << ": " << p.out << p.err;
    // The frame commands answer on standard error, their records being on standard output.
    const std::string& answer = command[0] == "--video" ? p.out : p.err;
    EXPECT_EQ(answer, "erro ENTRADA_ILEGIVEL 0xC00D36CB " + reason + "\n") << command[0];
  }
}

}  // namespace
}  // namespace vortaline::media::testing
