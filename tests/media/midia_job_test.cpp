// vortaline-midia's time limit, watchdog and cancellation through standard input, run as a
// process (on Linux and under Wine).
#include <gtest/gtest.h>

#include "midia_process.h"

namespace vortaline::media::testing {
namespace {

// The tests start the ensaio program through run_process and judge it by its exit code and exact
// protocol line, and mostly also by elapsed time and what is left in a temp_dir. Code 9 goes with
// CANCELADO and 10 with PRAZO, whichever path ended the run. The folder tells the paths apart: a
// job that stops in its own loop leaves it empty, a forced end leaves the partial file. stuck_text
// is the message of a forced end at the deadline; a loop that notices the limit itself prints a
// shorter one.
const std::string stuck_text = system_text("o tempo limite acabou e o Windows não devolveu o controle",
                                           "o tempo limite acabou e o sistema não devolveu o controle");

TEST(MidiaCancellation, ClosingOrWritingXEndsTheJobWithoutItsPartialFile) {
  struct row {
    const char* name;
    process_options options;
  };
  process_options closed;
  closed.stdin_mode = process_options::input::closed_now;
  process_options none;
  none.stdin_mode = process_options::input::no_stdin;
  process_options x;
  x.stdin_bytes = "abx";
  process_options later;
  later.stdin_bytes = "zz\n";
  // An end before 650 ms would mean that a z or the newline had cancelled the run, not this close;
  // the 50 ms between are slack.
  later.close_stdin_after_ms = 700;
  for (const row& r : {row{"closed", closed}, row{"absent", none}, row{"x", x}, row{"closed later", later}}) {
    temp_dir dir;
    process_result p =
        run_process(ensaio_program(), {"--ensaio-laco", dir / "saida.mp4", "--cancelar-por-stdin"}, r.options);
    EXPECT_EQ(p.exit_code, 9) << r.name;
    EXPECT_EQ(p.out, "erro CANCELADO 0x00000000 cancelado\n") << r.name;
    EXPECT_TRUE(dir.names().empty()) << r.name << ": the .parcial file is deleted";
    if (r.options.close_stdin_after_ms > 0) {
      EXPECT_GE(p.elapsed_ms, 650) << "other bytes are ignored";
    }
  }
}

TEST(MidiaDeadline, AJobThatPassesItsLimitInItsOwnLoop) {
  // Without cancellation, and with it listening to bytes that are neither 'x' nor 'c'.
  process_options ignored;
  // close_stdin_after_ms keeps its -1 here, so the input stays open to the end: a close would
  // cancel the run and give 9 instead of 10.
  ignored.stdin_bytes = "q w e\n";
  for (bool cancellable : {false, true}) {
    temp_dir dir;
    std::vector<std::string> args = {"--ensaio-laco", dir / "saida", "--prazo", "1"};
    if (cancellable) args.push_back("--cancelar-por-stdin");
    process_result p = run_process(ensaio_program(), args, cancellable ? ignored : process_options{});
    EXPECT_EQ(p.exit_code, 10) << cancellable;
    EXPECT_EQ(p.out, "erro PRAZO 0x00000000 o tempo limite acabou\n") << cancellable;
    EXPECT_TRUE(dir.names().empty()) << cancellable;
    EXPECT_GE(p.elapsed_ms, 950) << cancellable;
  }
}

TEST(MidiaDeadline, TheWatchdogEndsAHandlerStuckInACall) {
  temp_dir dir;
  endless_input input;
  // The times below mean something only if the read of this input never returns, so the test stops
  // here when it could not be set up.
  ASSERT_TRUE(input.ready());
  process_result p = run_process(ensaio_program(), {"--ensaio-travar", input.path(), dir / "saida.mp4", "--prazo", "1"});
  EXPECT_EQ(p.exit_code, 10);
  EXPECT_EQ(p.out, "erro PRAZO 0x00000000 " + stuck_text + "\n");
  EXPECT_GE(p.elapsed_ms, 4000) << "3 s of grace after the 1 s limit";
  EXPECT_LT(p.elapsed_ms, 8000) << "with room for a slow start on a busy machine";
  EXPECT_EQ(dir.names(), std::vector<std::string>{"saida.parcial.mp4"}) << "a forced end leaves the temporary file";
}

TEST(MidiaCancellation, TheWatchdogEndsAHandlerStuckInACallAfterACancel) {
  temp_dir dir;
  endless_input input;
  ASSERT_TRUE(input.ready());
  process_options o;
  o.stdin_bytes = "x";
  // Without --prazo the end comes from the x alone.
  process_result p =
      run_process(ensaio_program(), {"--ensaio-travar", input.path(), dir / "saida.mp4", "--cancelar-por-stdin"}, o);
  EXPECT_EQ(p.exit_code, 9);
  EXPECT_EQ(p.out, "erro CANCELADO 0x00000000 cancelado\n");
  EXPECT_GE(p.elapsed_ms, 6000) << "6 s of grace after the cancellation was seen";
  EXPECT_LT(p.elapsed_ms, 10000);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"saida.parcial.mp4"}) << "a forced end leaves the temporary file";
}

TEST(MidiaDeadline, WatchdogAndHandlerRacingPrintOneLine) {
  // The handler comes back 0 to 300 ms after the watchdog's grace period ends; either may win,
  // but the run prints one line whose code is the exit code.
  for (const char* lag : {"0", "100", "200", "300"}) {
    // --altura carries the lag in this run.
    process_result p = run_process(ensaio_program(), {"--ensaio-corrida", "--prazo", "1", "--altura", lag});
    std::vector<std::string> lines = lines_of(p.out);
    // Asserted, not expected, because lines[0] is read next and does not exist when nothing was
    // printed.
    ASSERT_EQ(lines.size(), 1u) << lag << ": " << p.out;
    if (p.exit_code == 10) {
      EXPECT_EQ(lines[0], "erro PRAZO 0x00000000 " + stuck_text);
    } else {
      EXPECT_EQ(p.exit_code, 12) << lag;
      EXPECT_EQ(lines[0], "erro INTERNO 0x00000000 o manipulador terminou") << "exit " << p.exit_code;
    }
  }
}

}  // namespace
}  // namespace vortaline::media::testing
