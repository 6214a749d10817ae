// "--video" run as a process, written once for both builds, on the converter's shared media
// (midia-amostras beside the programs, made by tests/windows/media_fixtures.sh).
//
// This Wine cannot compress a video at all, and the Windows build says so with the job's own
// error lines:
// - its source reader refuses NV12 that carries a pixel aspect or an interlace mode (its decoder's
//   types have neither; Windows' reader takes both), and it never scales, so asking for the
//   pictures already fails with MF_E_TOPO_CODEC_NOT_FOUND, reported as the missing decoder of the
//   delivered format (its I420);
// - past that, its Media Foundation writes no MP4 (MFCreateSinkWriterFromURL refuses the
//   container) and lists no H.264 or AAC encoder.
// The Linux build writes the file. What the written files hold is checked with ffprobe in the
// Linux suite (VideoCompression.*, where a writer that cannot create its file stands for Windows'
// refusing one), and the checks of a written file that lost its track or its rotation, which
// Windows' writer would be the one to cause, on their own (VideoPlan.*).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midia_process.h"

namespace vortaline::media::testing {
namespace {

std::string sample(const std::string& name) {
  const std::string& program = midia_program();
  const char separator = on_windows ? '\\' : '/';
  return program.substr(0, program.find_last_of("\\/")) + separator + "midia-amostras" + separator + name;
}

constexpr const char* wine_refuses_nv12 =
    "erro SEM_DECODIFICADOR 0xC00D5212 este Windows não tem o decodificador do vídeo no formato I420 (não há codec "
    "instalado para este formato)\n";

// 2 s at 30 frames per second with 44.1 kHz mono sound, at its own size and reduced.
TEST(MidiaVideo, AShortClipWithSound) {
  struct row {
    std::vector<std::string> options;
    const char* ok_end;
  };
  const row rows[] = {
      {{"--kbps-video", "300", "--kbps-audio", "128"}, " largura=320 altura=180 quadros=60 kbps_video=300 kbps_audio=128"},
      {{"--kbps-video", "300", "--lado", "90"}, " largura=160 altura=90 quadros=60 kbps_video=300 kbps_audio=96"},
  };
  for (const row& r : rows) {
    temp_dir dir;
    std::vector<std::string> args = {"--video", sample("av.mp4"), dir / "saida.mp4"};
    args.insert(args.end(), r.options.begin(), r.options.end());
    process_result p = run_process(midia_program(), args);
    std::vector<std::string> lines = lines_of(p.out);
    ASSERT_FALSE(lines.empty()) << p.err;
    if (on_windows) {
      EXPECT_EQ(p.exit_code, 6) << p.out;
      EXPECT_EQ(p.out, wine_refuses_nv12);
      EXPECT_EQ(dir.names(), std::vector<std::string>{});
    } else {
      ASSERT_EQ(p.exit_code, 0) << p.out;
      EXPECT_EQ(lines.front(), "p 0.000");
      EXPECT_EQ(lines[lines.size() - 2], "p 1.000");
      const std::string& ok = lines.back();
      EXPECT_EQ(ok.rfind("ok bytes=", 0), 0u) << ok;
      EXPECT_NE(ok.find(" duracao=2.0"), std::string::npos) << ok;
      EXPECT_EQ(ok.substr(ok.size() - std::string(r.ok_end).size()), r.ok_end);
      EXPECT_EQ(dir.names(), std::vector<std::string>{"saida.mp4"});
    }
  }
}

TEST(MidiaVideo, RefusalsBeforeAnythingIsWritten) {
  struct row {
    const char* input;
    int code;
    const char* line_start;
    const char* kbps_video = "300";
  };
  const row rows[] = {
      // 5 Gbit/s does not fit the encoders' 32-bit bits per second: refused, not wrapped around.
      {"av.mp4", 2,
       "erro USO 0x00000000 o bit rate de vídeo pedido (5000000 kbit/s) passa do que o codificador H.264 aceita\n",
       "5000000"},
      {"duas-linguas.mkv", 7,
       "erro ENTRADA_ILEGIVEL 0x00000000 o vídeo tem 2 trilhas de áudio e só a primeira entraria no arquivo "
       "compactado — a fala pode estar nas outras."},
      {"so-audio.m4a", 13, "erro SEM_TRILHA 0x00000000 o arquivo não tem trilha de vídeo\n"},
      {"texto.mp4", 7, "erro ENTRADA_ILEGIVEL 0x"},
  };
  for (const row& r : rows) {
    temp_dir dir;
    process_result p =
        run_process(midia_program(), {"--video", sample(r.input), dir / "saida.mp4", "--kbps-video", r.kbps_video});
    EXPECT_EQ(p.exit_code, r.code) << r.input << ": " << p.out;
    EXPECT_EQ(p.out.rfind(r.line_start, 0), 0u) << r.input << ": " << p.out;
    EXPECT_EQ(dir.names(), std::vector<std::string>{}) << r.input;
  }
}

}  // namespace
}  // namespace vortaline::media::testing
