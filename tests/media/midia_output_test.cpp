// vortaline-midia moving its output into place, run as a process (on Linux and under Wine).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "midia_process.h"

namespace vortaline::media::testing {
namespace {

TEST(MidiaOutput, CommitReplacesTheTarget) {
  temp_dir dir;
  ASSERT_TRUE(write_file(dir / "vídeo.mp4", "antigo"));
  // Standard input stays open: the run ends although the cancel thread is still in its read.
  process_options o;
  o.timeout_ms = 20000;
  process_result p = run_process(ensaio_program(), {"--ensaio-gravar", dir / "vídeo.mp4", "--cancelar-por-stdin"}, o);
  EXPECT_FALSE(p.timed_out);
  EXPECT_EQ(p.exit_code, 0) << p.out;
  EXPECT_EQ(p.out, "ok saida=" + (dir / "vídeo.mp4") + "\n");
  EXPECT_EQ(read_file(dir / "vídeo.mp4"), "conteudo");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"vídeo.mp4"});
}

TEST(MidiaOutput, ATargetHeldByAnotherProgramIsRetriedThenReported) {
  temp_dir dir;
  ASSERT_TRUE(write_file(dir / "video.mp4", "antigo"));
  held_file holder(dir / "video.mp4");
  ASSERT_TRUE(holder.held());
  process_result p = run_process(ensaio_program(), {"--ensaio-gravar", dir / "video.mp4"});
  EXPECT_EQ(p.exit_code, 8);
  EXPECT_EQ(p.out, "erro SAIDA_NAO_GRAVOU 0x80070020 não foi possível gravar «" + (dir / "video.mp4") +
                       "» (o arquivo esta aberto em outro programa)\n");
  // Ten attempts: 100 + 200 + 400 + 6 × 800 ms of waits, within the 8 s budget.
  EXPECT_GE(p.elapsed_ms, 5400);
  EXPECT_LE(p.elapsed_ms, 9500) << "8 s, and room for a slow start on a busy machine";
  holder.release();
  EXPECT_EQ(read_file(dir / "video.mp4"), "antigo");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"video.mp4"}) << "the .parcial file is deleted";
}

TEST(MidiaOutput, ATargetReleasedDuringTheRetriesIsReplaced) {
  temp_dir dir;
  ASSERT_TRUE(write_file(dir / "video.mp4", "antigo"));
  held_file holder(dir / "video.mp4");
  ASSERT_TRUE(holder.held());
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    holder.release();
  });
  process_result p = run_process(ensaio_program(), {"--ensaio-gravar", dir / "video.mp4"});
  release.join();
  EXPECT_EQ(p.exit_code, 0) << p.out;
  EXPECT_EQ(read_file(dir / "video.mp4"), "conteudo");
}

TEST(MidiaOutput, TheRetriesStopAtTheDeadline) {
  temp_dir dir;
  ASSERT_TRUE(write_file(dir / "video.mp4", "antigo"));
  held_file holder(dir / "video.mp4");
  ASSERT_TRUE(holder.held());
  process_result p = run_process(ensaio_program(), {"--ensaio-gravar", dir / "video.mp4", "--prazo", "1"});
  EXPECT_EQ(p.exit_code, 8) << p.out;
  EXPECT_LT(p.elapsed_ms, 4500) << "the budget ends at the job's deadline, long before ten attempts";
}

std::string refusal_line(const std::string& path) {
  return "erro SAIDA_NAO_GRAVOU 0x80070005 não foi possível gravar «" + path +
         "»: não é um arquivo comum (acesso negado)\n";
}

// Every command that writes a file refuses a folder as its output before it looks at its input
// (which does not exist here): nothing is read, nothing is written.
TEST(MidiaOutput, AFolderAsTheOutputIsRefusedBeforeAnyWork) {
  temp_dir dir;
  const std::string input = dir / "ausente.wav";
  const std::vector<std::vector<std::string>> runs = {
      {"--decodificar-audio", input, dir.path(), "--canais", "2", "--taxa", "44100"},
      {"--aac", input, dir.path(), "--kbps", "128"},
      {"--video", input, dir.path(), "--kbps-video", "500"},
      {"--imagem", input, dir.path()},
  };
  for (const auto& args : runs) {
    process_result p = run_process(midia_program(), args);
    EXPECT_EQ(p.exit_code, 8) << args[0] << ": " << p.out;
    EXPECT_EQ(p.out, refusal_line(dir.path())) << args[0];
    EXPECT_TRUE(dir.names().empty()) << args[0];
  }
}

// The move itself refuses one too: the check before the work does not cover a folder made while
// the command worked, and commands outside the table reach the move all the same.
TEST(MidiaOutput, TheMoveRefusesAFolder) {
  temp_dir dir;
  process_result p = run_process(ensaio_program(), {"--ensaio-gravar", dir.path()});
  EXPECT_EQ(p.exit_code, 8) << p.out;
  EXPECT_EQ(p.out, refusal_line(dir.path()));
}

// Windows opens the device for these names in any folder; the converter must never try to
// replace one (under Wine as on Windows, the names are refused by their form).
TEST(MidiaOutput, WindowsDeviceNamesAreRefused) {
  if (!on_windows) GTEST_SKIP() << "device names are a Windows matter; the Linux suite uses device nodes";
  temp_dir dir;
  for (std::string name : {std::string("NUL"), std::string("con"), std::string("COM1"), std::string("CONIN$"),
                           std::string("\\\\.\\NUL"), dir / "nul.wav", dir / "LPT1 .wav"}) {
    process_result p = run_process(midia_program(), {"--decodificar-audio", dir / "ausente.wav", name, "--canais",
                                                     "2", "--taxa", "44100"});
    EXPECT_EQ(p.exit_code, 8) << name << ": " << p.out;
    EXPECT_EQ(p.out, refusal_line(name));
  }
  EXPECT_TRUE(dir.names().empty());
}

}  // namespace
}  // namespace vortaline::media::testing
