// vortaline-midia's time limit, watchdog and cancellation through standard input, under Wine.
#include <gtest/gtest.h>

#include "midia_process_win.h"

namespace vortaline::testing {
namespace {

// Three inputs must cancel: end of input at once, an "x" after other bytes, and end of input after
// 700 ms. Each gives exit code 9 and the same line, and the partial file, named with ".parcial"
// before the extension, must be gone.
TEST(MidiaCancellation, ClosingOrWritingXEndsTheJobWithoutItsPartialFile) {
  struct row {
    const char* name;
    midia_options options;
  };
  midia_options closed;
  closed.stdin_mode = midia_options::input::closed_now;
  midia_options x;
  x.stdin_bytes = "abx";
  midia_options later;
  // These bytes hold no "x", so the job has to run on until the close at 700 ms. The 650 ms
  // checked below is that delay less a margin for the clock.
  later.stdin_bytes = "zz\n";
  later.close_stdin_after_ms = 700;
  for (const row& r : {row{"closed", closed}, row{"x", x}, row{"closed later", later}}) {
    temp_folder dir(L"midia");
    midia_result p = run_midia(midia_test_exe(), {L"--ensaio-laco", dir / L"saida.mp4", L"--cancelar-por-stdin"}, r.options);
    EXPECT_EQ(p.exit_code, 9u) << r.name;
    EXPECT_EQ(p.out, "erro CANCELADO 0x00000000 cancelado\n") << r.name;
    EXPECT_FALSE(file_exists(dir / L"saida.parcial.mp4")) << r.name;
    if (r.options.close_stdin_after_ms != INFINITE) {
      EXPECT_GE(p.elapsed_ms, 650u) << "other bytes are ignored";
    }
  }
}

// The limit is in seconds, hence the 950 ms below. The job stops from its own loop, so its partial
// file is deleted and the message lacks the ending that the watchdog's line has in the next test.
// A target without an extension gets ".parcial" at its end.
TEST(MidiaDeadline, AJobThatPassesItsLimitInItsOwnLoop) {
  temp_folder dir(L"midia");
  midia_result p = run_midia(midia_test_exe(), {L"--ensaio-laco", dir / L"saida", L"--prazo", L"1"});
  EXPECT_EQ(p.exit_code, 10u);
  EXPECT_EQ(p.out, "erro PRAZO 0x00000000 o tempo limite acabou\n");
  EXPECT_FALSE(file_exists(dir / L"saida.parcial"));
  EXPECT_GE(p.elapsed_ms, 950u);
}

TEST(MidiaDeadline, TheWatchdogEndsAHandlerStuckInACall) {
  temp_folder dir(L"midia");
  // A pipe that nobody writes to: the handler's read never returns.
  std::wstring name = L"\\\\.\\pipe\\vortaline-midia-teste-" + std::to_wstring(GetCurrentProcessId());
  // The test holds the writing end for the whole run, since closing it would make the stuck read
  // fail and free the handler. The process id in the name keeps simultaneous test runs apart.
  unique_handle pipe(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                                      nullptr));
  ASSERT_TRUE(pipe.valid());
  midia_result p = run_midia(midia_test_exe(), {L"--ensaio-travar", name, dir / L"saida.mp4", L"--prazo", L"1"});
  EXPECT_EQ(p.exit_code, 10u);
  EXPECT_EQ(p.out, "erro PRAZO 0x00000000 o tempo limite acabou e o Windows não devolveu o controle\n");
  EXPECT_GE(p.elapsed_ms, 4000u) << "3 s of grace after the 1 s limit";
  EXPECT_LT(p.elapsed_ms, 8000u) << "with room for a slow start on a busy machine";
  EXPECT_TRUE(file_exists(dir / L"saida.parcial.mp4")) << "a forced end leaves the temporary file";
}

TEST(MidiaCancellation, TheWatchdogEndsAHandlerStuckInACallAfterACancel) {
  temp_folder dir(L"midia");
  std::wstring name = L"\\\\.\\pipe\\vortaline-midia-cancelar-" + std::to_wstring(GetCurrentProcessId());
  unique_handle pipe(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                                      nullptr));
  ASSERT_TRUE(pipe.valid());
  midia_options o;
  o.stdin_bytes = "x";
  // No "--prazo" is given, so only the cancellation can bring the watchdog in. The exit code and
  // line are those of an ordinary cancellation.
  midia_result p = run_midia(midia_test_exe(), {L"--ensaio-travar", name, dir / L"saida.mp4", L"--cancelar-por-stdin"}, o);
  EXPECT_EQ(p.exit_code, 9u);
  EXPECT_EQ(p.out, "erro CANCELADO 0x00000000 cancelado\n");
  EXPECT_GE(p.elapsed_ms, 6000u) << "6 s of grace after the cancellation was seen";
  EXPECT_LT(p.elapsed_ms, 10000u);
  EXPECT_TRUE(file_exists(dir / L"saida.parcial.mp4")) << "a forced end leaves the temporary file";
}

// Timing decides which side ends the process, so both outcomes pass. Exactly one line may come
// out, and it must match the exit code: 10 with the watchdog's text, 12 with the handler's.
TEST(MidiaDeadline, WatchdogAndHandlerRacingPrintOneLine) {
  for (const wchar_t* lag : {L"0", L"100", L"200", L"300"}) {
    midia_result p = run_midia(midia_test_exe(), {L"--ensaio-corrida", L"--prazo", L"1", L"--altura", lag});
    std::vector<std::string> lines = midia_lines(p.out);
    ASSERT_EQ(lines.size(), 1u) << narrow(lag) << ": " << p.out;
    if (p.exit_code == 10) {
      EXPECT_EQ(lines[0], "erro PRAZO 0x00000000 o tempo limite acabou e o Windows não devolveu o controle");
    } else {
      EXPECT_EQ(p.exit_code, 12u);
      EXPECT_EQ(lines[0], "erro INTERNO 0x00000000 o manipulador terminou");
    }
  }
}

}  // namespace
}  // namespace vortaline::testing
