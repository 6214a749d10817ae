// vortaline-midia run as a process: command line, protocol lines, exit codes, cancellation, the
// watchdog, the commit of outputs and the crash filter.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "media/dispatch.h"
#include "run_process_linux.h"

namespace vortaline::media::testing {
namespace {

namespace fs = std::filesystem;

// Both paths are compile-time macros. The "--ensaio-…" commands below are run on the second
// program, the plain command-line tests on the first.
const std::string midia = VORTALINE_MIDIA;
const std::string ensaio = VORTALINE_MIDIA_ENSAIO;
// Built from usage_text() itself, so a change to the usage text needs no second copy here; only
// the prefix and the line end are fixed.
const std::string usage_line = std::string("erro USO 0x00000000 ") + usage_text() + "\n";

// A folder of its own for one test, removed with its contents at scope exit. Starting empty is
// what lets the tests compare names() with an exact list of what a run left behind.
class temp_dir {
 public:
  temp_dir() {
    std::string pattern = (fs::temp_directory_path() / "midia-XXXXXX").string();
    // mkdtemp replaces the six X in the buffer it is given, so the pattern has to be a writable
    // string and not a literal.
    path_ = mkdtemp(pattern.data());
  }
  ~temp_dir() {
    // With an error_code a failed removal is only recorded; the throwing overload would end the
    // test program from inside a destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return (fs::path(path_) / name).string(); }
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const auto& e : fs::directory_iterator(path_)) all.push_back(e.path().filename().string());
    // directory_iterator gives entries in no particular order, so the list is sorted before tests
    // compare it.
    std::sort(all.begin(), all.end());
    return all;
  }

 private:
  std::string path_;
};

// A file that cannot be opened reads as an empty string, so a missing output shows up as a content
// mismatch.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(MidiaCommandLine, UsageErrorsAndTheVersion) {
  struct row {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
  };
  // Two kinds of refusal: a bad option or a surplus operand is named in the message, while an
  // unknown command or unsuitable operands get the whole usage line. The limits are held from both
  // sides: --prazo takes 100000000 and refuses 100000001, and of five operands only the fifth is
  // named.
  const std::vector<row> rows = {
      {{}, 2, usage_line},
      {{"--info", "a.mp4", "--prazo"}, 2, "erro USO 0x00000000 argumento inválido: --prazo\n"},
      {{"--info", "a.mp4", "--prazo", "-1"}, 2, "erro USO 0x00000000 argumento inválido: --prazo\n"},
      {{"--info", "a.mp4", "--prazo", "100000001"}, 2, "erro USO 0x00000000 argumento inválido: --prazo\n"},
      {{"--info", "a.mp4", "--rapido"}, 2, "erro USO 0x00000000 argumento inválido: --rapido\n"},
      {{"--info", "1", "2", "3", "4", "quinto"}, 2, "erro USO 0x00000000 argumento inválido: quinto\n"},
      {{"--versao", "a", "b", "--prazo", "+7"}, 0, "vortaline-midia 10.1.0.0\n"},
      {{"--versao", "--prazo", "100000000"}, 0, "vortaline-midia 10.1.0.0\n"},
      {{"--versão"}, 2, usage_line},
      {{"--proteger", "x"}, 2, usage_line},
      {{"--desproteger", "x", "y"}, 2, usage_line},
      {{"--video", "a.mp4", "b.mp4", "--kbps-video", "49"}, 2, usage_line},
      {{"--aac", "a.wav", "b.m4a"}, 2, usage_line},
      {{"--duracao"}, 2, usage_line},
  };
  for (const auto& r : rows) {
    // The joined arguments tell which row failed, since all rows share the same checks.
    std::string shown;
    for (const auto& a : r.args) shown += a + " ";
    process_result p = run_process(midia, r.args);
    EXPECT_EQ(p.exit_code, r.exit_code) << shown;
    EXPECT_EQ(p.out, r.out) << shown;
    EXPECT_EQ(p.err, "") << shown;
  }
}

TEST(MidiaCommandLine, PictureStreamingCommandsWriteTextToStandardError) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--miniaturas"}, {"--miniaturas", "v.mp4", "--quantas", "0"}, {"--quadros", "--x"}, {"--quadros"}}) {
    process_result p = run_process(midia, args);
    EXPECT_EQ(p.exit_code, 2) << args[0];
    EXPECT_EQ(p.out, "") << "standard output carries only picture data";
    ASSERT_EQ(lines_of(p.err).size(), 1u) << p.err;
    // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
    // message is left open.
    EXPECT_EQ(p.err.rfind("erro USO 0x00000000 ", 0), 0u) << p.err;
  }
}

TEST(MidiaCommandLine, AClosedProtocolPipeOnlyLosesTheLines) {
  process_options o;
  // The codes expected are the same as with a readable pipe: a failed write must neither change
  // the result nor kill the process.
  o.close_stdout = true;
  EXPECT_EQ(run_process(midia, {}, o).exit_code, 2);
  EXPECT_EQ(run_process(midia, {"--versao"}, o).exit_code, 0);
}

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
  // The cancelling byte comes last, so the reader has to look past the first ones and not just at
  // the start of its input.
  x.stdin_bytes = "abx";
  process_options c_late;
  c_late.stdin_bytes = "zz\n";
  // These bytes must not cancel. The end of input 700 ms later does, and the elapsed time below
  // tells the two apart.
  c_late.close_stdin_after_ms = 700;
  for (const row& r : {row{"closed", closed}, row{"absent", none}, row{"x", x}, row{"closed later", c_late}}) {
    temp_dir dir;
    process_result p = run_process(ensaio, {"--ensaio-laco", dir / "saida.mp4", "--cancelar-por-stdin"}, r.options);
    EXPECT_EQ(p.exit_code, 9) << r.name;
    EXPECT_EQ(p.out, "erro CANCELADO 0x00000000 cancelado\n") << r.name;
    // An empty folder rules out the final file as well as the partial one.
    EXPECT_TRUE(dir.names().empty()) << r.name << ": the .parcial file is deleted";
    if (r.options.close_stdin_after_ms > 0) {
      EXPECT_GE(p.elapsed_ms, 650) << "other bytes are ignored";
    }
  }
}

TEST(MidiaDeadline, AJobThatPassesItsLimitInItsOwnLoop) {
  temp_dir dir;
  process_options o;
  // Input stays open with harmless bytes in it, so the exit code must be the deadline's 10 and not
  // the cancellation's 9.
  o.stdin_bytes = "q w e\n";  // no 'x' or 'c': ignored
  process_result p = run_process(ensaio, {"--ensaio-laco", dir / "saida", "--prazo", "1", "--cancelar-por-stdin"}, o);
  EXPECT_EQ(p.exit_code, 10);
  EXPECT_EQ(p.out, "erro PRAZO 0x00000000 o tempo limite acabou\n");
  EXPECT_TRUE(dir.names().empty());
  // --prazo counts seconds: 1 means 1000 ms, less 50 ms of tolerance between the two clocks.
  EXPECT_GE(p.elapsed_ms, 950);
}

TEST(MidiaDeadline, TheWatchdogEndsAHandlerStuckInACall) {
  temp_dir dir;
  std::string fifo = dir / "entrada";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Held open for writing and never written: the handler's read never returns.
  int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  process_result p = run_process(ensaio, {"--ensaio-travar", fifo, dir / "saida.mp4", "--prazo", "1"});
  // Closed only after the run has returned. Closing it earlier would give the handler an end of
  // file and free it from the call it must be stuck in.
  close(writer);
  EXPECT_EQ(p.exit_code, 10);
  // The code is the same as for a job that notices the deadline itself; the longer message shows
  // that the watchdog ended this one.
  EXPECT_EQ(p.out, "erro PRAZO 0x00000000 o tempo limite acabou e o Windows não devolveu o controle\n");
  EXPECT_GE(p.elapsed_ms, 4000) << "3 s of grace after the 1 s limit";
  EXPECT_LT(p.elapsed_ms, 8000) << "with room for a slow start on a busy machine";
  // The forced end does not delete the temporary file.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"entrada", "saida.parcial.mp4"}));
}

TEST(MidiaCancellation, TheWatchdogEndsAHandlerStuckInACallAfterACancel) {
  temp_dir dir;
  std::string fifo = dir / "entrada";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // On Linux O_RDWR opens a FIFO at once, where O_WRONLY would wait for a reader. O_CLOEXEC keeps
  // this descriptor out of the converter.
  int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  process_options o;
  // Sent at the start and without --prazo, so the grace period after the cancellation accounts for
  // nearly all of the elapsed time.
  o.stdin_bytes = "x";
  process_result p = run_process(ensaio, {"--ensaio-travar", fifo, dir / "saida.mp4", "--cancelar-por-stdin"}, o);
  close(writer);
  EXPECT_EQ(p.exit_code, 9);
  EXPECT_EQ(p.out, "erro CANCELADO 0x00000000 cancelado\n");
  EXPECT_GE(p.elapsed_ms, 6000) << "6 s of grace after the cancellation was seen";
  EXPECT_LT(p.elapsed_ms, 10000);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"entrada", "saida.parcial.mp4"}));
}

TEST(MidiaDeadline, WatchdogAndHandlerRacingPrintOneLine) {
  // The handler comes back 0, 100 or 200 ms after the watchdog's grace period ends; either may
  // win, but the run prints one line whose code is the exit code.
  for (const char* lag : {"0", "100", "200", "300"}) {
    // For this command --altura carries the lag in milliseconds.
    process_result p = run_process(ensaio, {"--ensaio-corrida", "--prazo", "1", "--altura", lag});
    std::vector<std::string> lines = lines_of(p.out);
    // Two lines would mean that both sides reported an end; ASSERT also protects the lines[0]
    // below.
    ASSERT_EQ(lines.size(), 1u) << lag << ": " << p.out;
    if (p.exit_code == 10) {
      EXPECT_EQ(lines[0], "erro PRAZO 0x00000000 o tempo limite acabou e o Windows não devolveu o controle");
    } else {
      EXPECT_EQ(lines[0], "erro INTERNO 0x00000000 o manipulador terminou") << "exit " << p.exit_code;
    }
    // The else branch above takes whatever code is not 10, so this check is what refuses, for
    // example, the handler's line with exit code 0.
    EXPECT_TRUE(p.exit_code == 10 || p.exit_code == 12) << p.exit_code;
  }
}

TEST(MidiaOutput, CommitReplacesTheTarget) {
  temp_dir dir;
  std::ofstream(dir / "video.mp4") << "antigo";
  // Standard input stays open: the run ends although the cancel thread is still in its read.
  process_options o;
  // A run that waited for its blocked cancel thread would reach this limit and set timed_out.
  o.timeout_ms = 20000;
  process_result p = run_process(ensaio, {"--ensaio-gravar", dir / "video.mp4", "--cancelar-por-stdin"}, o);
  EXPECT_FALSE(p.timed_out);
  EXPECT_EQ(p.exit_code, 0) << p.out;
  EXPECT_EQ(p.out, "ok saida=" + (dir / "video.mp4") + "\n");
  EXPECT_EQ(read_all(dir / "video.mp4"), "conteudo");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"video.mp4"});
}

// Another program holds the target: it keeps a lock on it, as a program that has a file open
// for its own work does. The move is refused and retried.
class locked_file {
 public:
  // O_CLOEXEC matters for the lock: a converter that inherited the descriptor would share the open
  // file description and keep the lock alive after release().
  explicit locked_file(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    // Zeroing sets l_start and l_len to 0, which covers the whole file whatever its size, and
    // l_pid to 0, which the F_OFD commands require.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // F_OFD_SETLK does not wait, so a conflicting lock leaves locked_ false. The lock belongs to
    // the open file description and not to the process.
    locked_ = fd_ >= 0 && fcntl(fd_, F_OFD_SETLK, &lock) == 0;
  }
  ~locked_file() { release(); }
  bool locked() const { return locked_; }
  // Closing the descriptor drops the lock. The -1 makes a second call, such as the destructor's,
  // do nothing; locked_ keeps telling whether the lock was ever obtained.
  void release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  bool locked_ = false;
};

TEST(MidiaOutput, ATargetHeldByAnotherProgramIsRetriedThenReported) {
  temp_dir dir;
  std::ofstream(dir / "video.mp4") << "antigo";
  locked_file holder(dir / "video.mp4");
  ASSERT_TRUE(holder.locked());
  process_result p = run_process(ensaio, {"--ensaio-gravar", dir / "video.mp4"});
  // 0x80070020 is the HRESULT form of Windows error 32, a sharing violation. The nine waits add up
  // to 5500 ms, and the lower bound below allows 100 ms less.
  EXPECT_EQ(p.exit_code, 8);
  EXPECT_EQ(p.out, "erro SAIDA_NAO_GRAVOU 0x80070020 não foi possível gravar «" + (dir / "video.mp4") +
                       "» (o arquivo esta aberto em outro programa)\n");
  // Ten attempts: 100 + 200 + 400 + 6 × 800 ms of waits, within the 8 s budget.
  EXPECT_GE(p.elapsed_ms, 5400);
  EXPECT_LE(p.elapsed_ms, 9500) << "8 s, and room for a slow start on a busy machine";
  EXPECT_EQ(read_all(dir / "video.mp4"), "antigo");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"video.mp4"}) << "the .parcial file is deleted";
}

TEST(MidiaOutput, ATargetReleasedDuringTheRetriesIsReplaced) {
  temp_dir dir;
  std::ofstream(dir / "video.mp4") << "antigo";
  locked_file holder(dir / "video.mp4");
  ASSERT_TRUE(holder.locked());
  // With waits of 100, 200, 400 and 800 ms the attempts fall at about 0, 100, 300, 700 and 1500
  // ms, so a release near 1000 ms is met by the fifth, give or take the process's start time.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    holder.release();
  });
  process_result p = run_process(ensaio, {"--ensaio-gravar", dir / "video.mp4"});
  // Joined before the checks and before holder goes out of scope, because the thread uses holder
  // by reference.
  release.join();
  EXPECT_EQ(p.exit_code, 0) << p.out;
  EXPECT_EQ(read_all(dir / "video.mp4"), "conteudo");
}

TEST(MidiaOutput, TheRetriesStopAtTheDeadline) {
  temp_dir dir;
  std::ofstream(dir / "video.mp4") << "antigo";
  locked_file holder(dir / "video.mp4");
  ASSERT_TRUE(holder.locked());
  process_result p = run_process(ensaio, {"--ensaio-gravar", dir / "video.mp4", "--prazo", "1"});
  // The failed write is reported with its own code 8, although it was the deadline that cut the
  // retries short.
  EXPECT_EQ(p.exit_code, 8) << p.out;
  EXPECT_LT(p.elapsed_ms, 4500) << "the budget ends at the job's deadline, long before ten attempts";
}

TEST(MidiaErrors, MessagesPrintOnOneLineAndLongOnesAreCut) {
  // Each line-break character becomes one space, so "\n" gives one and "\r\n" two. The text in
  // brackets describes the code 80070002, which is read as hexadecimal.
  process_result p = run_process(ensaio, {"--ensaio-erro", "80070002", "linha 1\nlinha 2\r\nfim"});
  EXPECT_EQ(p.exit_code, 12);
  EXPECT_EQ(p.out, "erro INTERNO 0x80070002 linha 1 linha 2  fim (arquivo não encontrado)\n");

  // Ten bytes repeated 100 times make 1000, of which 699 are printed. Code 0 adds no description.
  process_result longer = run_process(ensaio, {"--ensaio-erro", "0", "0123456789", "--quantas", "100"});
  std::string expected = "erro INTERNO 0x00000000 ";
  for (int i = 0; i < 70; ++i) expected += "0123456789";
  expected.pop_back();  // 699 bytes of message
  EXPECT_EQ(longer.out, expected + "\n");
}

TEST(MidiaErrors, TheCrashFilterReportsAndCleansUp) {
  temp_dir dir;
  process_result p = run_process(ensaio, {"--ensaio-falha", dir / "saida.png"});
  // The crash must end as an ordinary exit with code 12 and one protocol line; 0x80004005 is
  // E_FAIL.
  EXPECT_EQ(p.exit_code, 12);
  EXPECT_EQ(p.out,
            "erro INTERNO 0x80004005 o Windows derrubou o conversor de mídia (falha interna de um componente)\n");
  // Unlike the watchdog's forced end, which leaves the .parcial file, this path must leave
  // nothing.
  EXPECT_TRUE(dir.names().empty());
}

}  // namespace
}  // namespace vortaline::media::testing
