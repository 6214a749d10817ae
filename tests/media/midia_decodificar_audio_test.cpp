// "--decodificar-audio" and the source reader run as processes, written once for both builds.
// This Wine's source reader decodes but never resamples or mixes (a PCM type at another rate or
// channel count is refused with MF_E_TOPO_CODEC_NOT_FOUND); the Linux reader does both, as
// Windows' own reader does. So a WAV asked for in its own format runs the same on both, and the
// resampling and mixing Windows' reader does stand behind the same command code in the Linux
// suite (DecodificarAudio.*, on media made with ffmpeg).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "midia_process.h"

namespace vortaline::media::testing {
namespace {

// A 16-bit WAV of `samples` frames: a saw tooth in every channel.
std::string saw_wave(std::uint16_t channels, std::uint32_t rate, std::uint32_t samples) {
  const std::uint32_t data = samples * channels * 2;
  std::string w = "RIFF";
  auto u32 = [&](std::uint32_t v) { w.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { w.append(reinterpret_cast<const char*>(&v), 2); };
  u32(36 + data);
  w += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(channels);
  u32(rate);
  u32(rate * channels * 2);
  u16(static_cast<std::uint16_t>(channels * 2));
  u16(16);
  w += "data";
  u32(data);
  for (std::uint32_t i = 0; i < samples; ++i)
    for (std::uint16_t c = 0; c < channels; ++c) u16(static_cast<std::uint16_t>((i % 100) * 300 + c * 1000));
  return w;
}

std::uint32_t le32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

TEST(MidiaDecodificarAudio, AWaveInItsOwnFormatComesOutSampleForSample) {
  temp_dir dir;
  const std::string input = saw_wave(2, 44100, 88200);
  ASSERT_TRUE(write_file(dir / "entrada.wav", input));
  process_result p = run_process(midia_program(), {"--decodificar-audio", dir / "entrada.wav", dir / "saida.wav",
                                                   "--canais", "2", "--taxa", "44100"});
  ASSERT_EQ(p.exit_code, 0) << p.out;
  std::vector<std::string> lines = lines_of(p.out);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "p 0.000");
  EXPECT_EQ(lines[lines.size() - 2], "p 1.000");
  EXPECT_EQ(lines.back(), "ok bytes=352844 duracao=2.000 canais=2 taxa=44100");
  EXPECT_EQ(read_file(dir / "saida.wav"), input) << "the same header fields, sizes and samples";
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"entrada.wav", "saida.wav"}));
}

TEST(MidiaDecodificarAudio, AnotherRateAndChannelCount) {
  temp_dir dir;
  ASSERT_TRUE(write_file(dir / "entrada.wav", saw_wave(1, 22050, 22050)));
  process_result p = run_process(midia_program(), {"--decodificar-audio", dir / "entrada.wav", dir / "saida.wav",
                                                   "--canais", "2", "--taxa", "48000"});
  if (on_windows) {
    // This Wine refuses the type: the command reports the missing decoder and leaves nothing.
    EXPECT_EQ(p.exit_code, 6) << p.out;
    EXPECT_EQ(p.out.rfind("erro SEM_DECODIFICADOR 0xC00D5212 este Windows não tem o decodificador de áudio deste "
                          "arquivo (WMA). ",
                          0),
              0u)
        << p.out;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"entrada.wav"});
  } else {
    EXPECT_EQ(p.exit_code, 0) << p.out;
    EXPECT_EQ(lines_of(p.out).back(), "ok bytes=192044 duracao=1.000 canais=2 taxa=48000");
  }
}

TEST(MidiaDecodificarAudio, RangesAndAnUnreadableFile) {
  temp_dir dir;
  ASSERT_TRUE(write_file(dir / "texto.wav", "isto não é um som\n"));
  process_result range = run_process(midia_program(), {"--decodificar-audio", dir / "texto.wav", dir / "saida.wav",
                                                       "--canais", "3", "--taxa", "44100"});
  EXPECT_EQ(range.exit_code, 2);
  EXPECT_EQ(range.out, "erro USO 0x00000000 canais (1 ou 2) ou taxa de amostragem fora do que este conversor grava\n");
  process_result unreadable = run_process(midia_program(), {"--decodificar-audio", dir / "texto.wav",
                                                            dir / "saida.wav", "--canais", "1", "--taxa", "44100"});
  EXPECT_EQ(unreadable.exit_code, 7) << unreadable.out;
  EXPECT_NE(unreadable.out.find("» como áudio"), std::string::npos) << "what was asked for: " << unreadable.out;
  EXPECT_EQ(dir.names(), std::vector<std::string>{"texto.wav"});
}

// A seek lands on the sample at the asked time of a WAV (Windows and Linux land on the one at or
// before it, this Wine on the time itself; a WAV has one there either way), and a WAV names no
// language.
TEST(MidiaSourceReader, SeeksAndReads) {
  temp_dir dir;
  ASSERT_TRUE(write_file(dir / "entrada.wav", saw_wave(1, 22050, 44100)));
  process_result p = run_process(ensaio_program(), {"--ensaio-busca", dir / "entrada.wav", "--inicio-ms", "1500"});
  EXPECT_EQ(p.exit_code, 0) << p.out;
  std::vector<std::string> lines = lines_of(p.out);
  ASSERT_EQ(lines.size(), 2u) << p.out;
  EXPECT_EQ(lines[0].rfind("amostra ", 0), 0u) << lines[0];
  EXPECT_NEAR(std::atof(lines[0].c_str() + 8), 1.5, 0.2) << lines[0];
  EXPECT_EQ(lines[0].substr(lines[0].size() - 2), " 1");
  EXPECT_EQ(lines[1], "idioma 00000000 []");
}

}  // namespace
}  // namespace vortaline::media::testing
