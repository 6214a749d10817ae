// "--video" run as a process, written once for both builds, on the converter's shared media
// (midia-amostras beside the programs, made by tests/windows/media_fixtures.sh).
//
// This Wine's Media Foundation writes no MP4 at all: MFCreateSinkWriterFromURL refuses the
// container with E_INVALIDARG, and it lists no H.264 or AAC encoder. So the Windows build gets as
// far as the writer and ends there with the writer's error line, leaving nothing behind; the
// Linux build writes the file. What the written files hold is checked with ffprobe in the Linux
// suite (VideoCompression.*), and the checks of a written file that lost its track or its
// rotation, which Windows' writer would be the one to cause, on their own (VideoPlan.*).
#include <gtest/gtest.h>

#include <string>

#include "midia_process.h"

namespace vortaline::media::testing {
namespace {

std::string sample(const std::string& name) {
  const std::string& program = midia_program();
  const char separator = on_windows ? '\\' : '/';
  return program.substr(0, program.find_last_of("\\/")) + separator + "midia-amostras" + separator + name;
}

TEST(MidiaVideo, AShortClipWithSound) {
  temp_dir dir;
  process_result p = run_process(midia_program(), {"--video", sample("av.mp4"), dir / "saida.mp4", "--kbps-video", "300",
                                                   "--kbps-audio", "128", "--lado", "90"});
  std::vector<std::string> lines = lines_of(p.out);
  ASSERT_FALSE(lines.empty()) << p.err;
  if (on_windows) {
    EXPECT_EQ(p.exit_code, 8) << p.out;
    EXPECT_EQ(p.out,
              "erro SAIDA_NAO_GRAVOU 0x80070057 não foi possível criar o arquivo de saída (o escritor de MP4 do Windows "
              "recusou)\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{});
  } else {
    ASSERT_EQ(p.exit_code, 0) << p.out;
    EXPECT_EQ(lines.front(), "p 0.000");
    EXPECT_EQ(lines[lines.size() - 2], "p 1.000");
    // 320 × 180 with its shorter side brought to 90; 2 s at 30 frames per second.
    const std::string& ok = lines.back();
    EXPECT_EQ(ok.rfind("ok bytes=", 0), 0u) << ok;
    EXPECT_NE(ok.find(" duracao=2.0"), std::string::npos) << ok;
    EXPECT_NE(ok.find(" largura=160 altura=90 quadros=60 kbps_video=300 kbps_audio=128"), std::string::npos) << ok;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"saida.mp4"});
  }
}

TEST(MidiaVideo, RefusalsBeforeAnythingIsWritten) {
  struct row {
    const char* input;
    int code;
    const char* line_start;
  };
  const row rows[] = {
      {"duas-linguas.mkv", 7,
       "erro ENTRADA_ILEGIVEL 0x00000000 o vídeo tem 2 trilhas de áudio e só a primeira entraria no arquivo "
       "compactado — a fala pode estar nas outras."},
      {"so-audio.m4a", 13, "erro SEM_TRILHA 0x00000000 o arquivo não tem trilha de vídeo\n"},
      {"texto.mp4", 7, "erro ENTRADA_ILEGIVEL 0x"},
  };
  for (const row& r : rows) {
    temp_dir dir;
    process_result p =
        run_process(midia_program(), {"--video", sample(r.input), dir / "saida.mp4", "--kbps-video", "300"});
    EXPECT_EQ(p.exit_code, r.code) << r.input << ": " << p.out;
    EXPECT_EQ(p.out.rfind(r.line_start, 0), 0u) << r.input << ": " << p.out;
    EXPECT_EQ(dir.names(), std::vector<std::string>{}) << r.input;
  }
}

}  // namespace
}  // namespace vortaline::media::testing
