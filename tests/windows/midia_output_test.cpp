// vortaline-midia moving its output into place, under Wine.
#include <gtest/gtest.h>

#include "midia_process_win.h"

namespace vortaline::testing {
namespace {

TEST(MidiaOutput, CommitReplacesTheTarget) {
  temp_folder dir(L"midia");
  ASSERT_TRUE(write_file(dir / L"vídeo.mp4", "antigo"));
  // Standard input stays open: the run ends although the cancel thread is still in its read.
  midia_options o;
  // Shorter than the default 60 s, so a run that hangs on its way out is reported as timed out
  // sooner.
  o.timeout_ms = 20000;
  midia_result p = run_midia(midia_test_exe(), {L"--ensaio-gravar", dir / L"vídeo.mp4", L"--cancelar-por-stdin"}, o);
  EXPECT_FALSE(p.timed_out);
  EXPECT_EQ(p.exit_code, 0u) << p.out;
  EXPECT_EQ(p.out, "ok saida=" + narrow(dir / L"vídeo.mp4") + "\n");
  EXPECT_EQ(read_file(dir / L"vídeo.mp4"), "conteudo");
  EXPECT_FALSE(file_exists(dir / L"vídeo.parcial.mp4"));
}

TEST(MidiaOutput, ATargetHeldOpenByAnotherProgramIsRetriedThenReported) {
  temp_folder dir(L"midia");
  ASSERT_TRUE(write_file(dir / L"video.mp4", "antigo"));
  // Sharing only reads keeps others from replacing or deleting the file while this handle is open.
  // The attempt then fails with a sharing violation, error 32, which is the 0x20 at the end of the
  // 0x80070020 expected below.
  unique_handle holder(CreateFileW((dir / L"video.mp4").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(holder.valid());
  midia_result p = run_midia(midia_test_exe(), {L"--ensaio-gravar", dir / L"video.mp4"});
  EXPECT_EQ(p.exit_code, 8u);
  EXPECT_EQ(p.out, "erro SAIDA_NAO_GRAVOU 0x80070020 não foi possível gravar «" + narrow(dir / L"video.mp4") +
                       "» (o arquivo esta aberto em outro programa)\n");
  EXPECT_GE(p.elapsed_ms, 5400u) << "ten attempts";
  EXPECT_LE(p.elapsed_ms, 9500u) << "within the 8 s budget, and room for a slow start";
  holder.reset();
  // A commit that fails must leave the old content untouched.
  EXPECT_EQ(read_file(dir / L"video.mp4"), "antigo");
  EXPECT_FALSE(file_exists(dir / L"video.parcial.mp4")) << "deleted by the exit sequence";
}

TEST(MidiaOutput, ATargetReleasedDuringTheRetriesIsReplaced) {
  temp_folder dir(L"midia");
  ASSERT_TRUE(write_file(dir / L"video.mp4", "antigo"));
  HANDLE raw = CreateFileW((dir / L"video.mp4").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(raw, INVALID_HANDLE_VALUE);
  // The file is let go after 1 s, well inside the retries, which last at least 5.4 s in the test
  // above. Keep fatal assertions out of the stretch before the join: an early return would destroy
  // a joinable thread and end the whole test program.
  std::thread release([raw] {
    Sleep(1000);
    CloseHandle(raw);
  });
  midia_result p = run_midia(midia_test_exe(), {L"--ensaio-gravar", dir / L"video.mp4"});
  release.join();
  EXPECT_EQ(p.exit_code, 0u) << p.out;
  EXPECT_EQ(read_file(dir / L"video.mp4"), "conteudo");
}

}  // namespace
}  // namespace vortaline::testing
