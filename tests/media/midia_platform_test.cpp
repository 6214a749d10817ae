// The media platform and the imaging component brought up by the real program: Media Foundation
// and the imaging component under Wine, libavcodec and the imaging stand-in on Linux.
#include <gtest/gtest.h>

#include <cstdint>

#include "midia_process.h"

namespace vortaline::media::testing {
namespace {

// One second of 16-bit mono PCM at 22050 Hz.
std::string small_wave() {
  const std::uint32_t rate = 22050, samples = 22050, data = samples * 2;
  std::string w;
  auto u32 = [&](std::uint32_t v) { w.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { w.append(reinterpret_cast<const char*>(&v), 2); };
  w += "RIFF";
  u32(36 + data);
  w += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  w += "data";
  u32(data);
  for (std::uint32_t i = 0; i < samples; ++i) u16(static_cast<std::uint16_t>((i % 50) * 600));
  return w;
}

TEST(MidiaPlatform, LoadsOnceAndListsWhatThisSystemHas) {
  process_result p = run_process(ensaio_program(), {"--ensaio-plataforma"});
  EXPECT_EQ(p.exit_code, 0) << p.out;
  std::vector<std::string> lines = lines_of(p.out);
  ASSERT_EQ(lines.size(), 8u) << p.out;
  EXPECT_EQ(lines[0], "carregou 0 0") << "a second load does nothing";
  // This Wine has an H.264 and an AAC decoder, and neither encoder; Debian's libavcodec has
  // both decoders and both encoders (libx264 and its own AAC).
  EXPECT_EQ(lines[1], "decodificador-h264 1");
  EXPECT_EQ(lines[2], "decodificador-aac 1");
  EXPECT_EQ(lines[3], on_windows ? "codificador-h264 0" : "codificador-h264 1");
  EXPECT_EQ(lines[4], on_windows ? "codificador-aac 0" : "codificador-aac 1");
  // This Wine answers GetProductInfo with 28 (Ultimate N), so it counts as an N edition; the
  // hint follows the edition test. Linux has no editions.
  ASSERT_TRUE(lines[5] == "edicao-n 1" || lines[5] == "edicao-n 0") << lines[5];
  if (!on_windows) {
    EXPECT_EQ(lines[5], "edicao-n 0");
  }
  if (lines[5] == "edicao-n 1") {
    EXPECT_EQ(lines[6],
              "dica Este Windows é uma edição N, sem o Media Feature Pack. Instale o pacote gratuito da Microsoft "
              "(Configurações > Aplicativos > Recursos opcionais > Adicionar um recurso > Media Feature Pack) e abra "
              "o Vortaline de novo");
  } else {
    EXPECT_EQ(lines[6],
              "dica Confira se o Windows está atualizado (Windows Update) ou se uma política do computador bloqueia "
              "o componente de mídia");
  }
  EXPECT_EQ(lines[7], "imagens 0 1");
}

TEST(MidiaPlatform, TheSourceReaderListsStreamsAndDuration) {
  temp_dir dir;
  ASSERT_TRUE(write_file(dir / "tom.wav", small_wave()));
  process_result p = run_process(ensaio_program(), {"--ensaio-leitor", dir / "tom.wav"});
  EXPECT_EQ(p.exit_code, 0) << p.out;
  EXPECT_EQ(p.out, "fluxo 0 audio 00000001 1 22050 0\nduracao 1.000\n");
}

}  // namespace
}  // namespace vortaline::media::testing
