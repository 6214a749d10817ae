// The source reader and "--decodificar-audio" of the real programs under Wine. This Wine's source
// reader decodes but never resamples or mixes (a PCM type at another rate or channel count is refused with
// MF_E_TOPO_CODEC_NOT_FOUND), so a WAV asked for in its own format is what runs through here. The
// resampling and mixing Windows' reader does stand behind the same command code in the Linux
// media suite (DecodificarAudio.*), which runs it on a reader that resamples.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "midia_process_win.h"

namespace vortaline::testing {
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
  temp_folder dir(L"decodificar");
  const std::string input = saw_wave(2, 44100, 88200);
  ASSERT_TRUE(write_file(dir / L"entrada.wav", input));
  midia_result p = run_midia(midia_exe(), {L"--decodificar-audio", dir / L"entrada.wav", dir / L"saida.wav", L"--canais",
                                           L"2", L"--taxa", L"44100"});
  ASSERT_EQ(p.exit_code, 0u) << p.out;
  std::vector<std::string> lines = midia_lines(p.out);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "p 0.000");
  EXPECT_EQ(lines[lines.size() - 2], "p 1.000");
  EXPECT_EQ(lines.back(), "ok bytes=352844 duracao=2.000 canais=2 taxa=44100");
  std::string output = read_file(dir / L"saida.wav");
  ASSERT_EQ(output.size(), 352844u);
  EXPECT_EQ(output, input) << "the same header fields, sizes and samples";
  EXPECT_FALSE(file_exists(dir / L"saida.parcial.wav"));
}

// Stands for Windows' resampling: this Wine refuses the type, the command reports the missing
// decoder and leaves nothing behind.
TEST(MidiaDecodificarAudio, ThisWineRefusesAnotherRateAndLeavesNothing) {
  temp_folder dir(L"decodificar");
  ASSERT_TRUE(write_file(dir / L"entrada.wav", saw_wave(1, 22050, 22050)));
  midia_result p = run_midia(midia_exe(), {L"--decodificar-audio", dir / L"entrada.wav", dir / L"saida.wav", L"--canais",
                                           L"2", L"--taxa", L"48000"});
  EXPECT_EQ(p.exit_code, 6u) << p.out;
  EXPECT_EQ(p.out.rfind("erro SEM_DECODIFICADOR 0xC00D5212 este Windows não tem o decodificador de áudio deste arquivo "
                        "(WMA). ",
                        0),
            0u)
      << p.out;
  EXPECT_FALSE(file_exists(dir / L"saida.wav"));
  EXPECT_FALSE(file_exists(dir / L"saida.parcial.wav"));
}

// This Wine seeks to the asked time itself (Windows lands on the sample at or before it; a WAV has
// one there either way) and names no language for a WAV.
TEST(MidiaSourceReader, SeeksAndReadsUnderThisWine) {
  temp_folder dir(L"decodificar");
  ASSERT_TRUE(write_file(dir / L"entrada.wav", saw_wave(1, 22050, 44100)));
  midia_result p = run_midia(midia_test_exe(), {L"--ensaio-busca", dir / L"entrada.wav", L"--inicio-ms", L"1500"});
  EXPECT_EQ(p.exit_code, 0u) << p.out;
  std::vector<std::string> lines = midia_lines(p.out);
  ASSERT_EQ(lines.size(), 2u) << p.out;
  double time = std::atof(lines[0].c_str() + 8);
  EXPECT_EQ(lines[0].rfind("amostra ", 0), 0u) << lines[0];
  EXPECT_NEAR(time, 1.5, 0.2) << lines[0];
  EXPECT_EQ(lines[0].substr(lines[0].size() - 2), " 1");
  EXPECT_EQ(lines[1], "idioma 00000000 []");
  // The Matroska file's tracks are tagged "por" and "eng"; this Wine's source gives no language for
  // them (the Linux suite's SourceReader tests read the tags through the same interface).
  midia_result mkv = run_midia(midia_test_exe(), {L"--ensaio-busca", bin_folder() + L"\\midia-amostras\\duas-linguas.mkv",
                                                  L"--inicio-ms", L"500"});
  EXPECT_EQ(mkv.exit_code, 0u) << mkv.out;
  EXPECT_EQ(mkv.out, "amostra 0.500 1\nidioma 00000000 []\n");
}

// What this Wine's reader does with an H.264 video: NV12 at the video's own size only, and only
// when the asked type does not state the interlace mode (a type stating progressive pictures is
// refused), in one plain buffer per picture. On Windows the reader's video processing also scales
// and converts to RGB32, and decoded pictures have a 2-D buffer; the Linux media suite's
// SourceReader tests stand for those through the same interface.
TEST(MidiaSourceReader, ThisWineDecodesPicturesOnlyAtTheirOwnSize) {
  midia_result p = run_midia(midia_test_exe(), {L"--ensaio-imagem", bin_folder() + L"\\midia-amostras\\av.mp4"});
  EXPECT_EQ(p.exit_code, 0u) << p.out;
  EXPECT_EQ(p.out,
            "nv12-progressivo c00d5212\n"
            "rgb32 c00d5212\n"
            "nv12-metade c00d5212\n"
            "nv12 00000000\n"
            "quadros 60 primeiro 0.000 tamanho 320x180 2d 0\n");
}

TEST(MidiaDecodificarAudio, RangesAndAnUnreadableFile) {
  temp_folder dir(L"decodificar");
  ASSERT_TRUE(write_file(dir / L"texto.wav", "isto não é um som\n"));
  midia_result range = run_midia(midia_exe(), {L"--decodificar-audio", dir / L"texto.wav", dir / L"saida.wav",
                                               L"--canais", L"3", L"--taxa", L"44100"});
  EXPECT_EQ(range.exit_code, 2u);
  EXPECT_EQ(range.out, "erro USO 0x00000000 canais (1 ou 2) ou taxa de amostragem fora do que este conversor grava\n");
  midia_result unreadable = run_midia(midia_exe(), {L"--decodificar-audio", dir / L"texto.wav", dir / L"saida.wav",
                                                    L"--canais", L"1", L"--taxa", L"44100"});
  EXPECT_EQ(unreadable.exit_code, 7u) << unreadable.out;
  EXPECT_NE(unreadable.out.find("como vídeo"), std::string::npos) << unreadable.out;
}

}  // namespace
}  // namespace vortaline::testing
