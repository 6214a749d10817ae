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

}  // namespace
}  // namespace vortaline::media::testing
