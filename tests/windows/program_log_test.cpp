// The program log on the real Windows file functions (under Wine): rotation at 5 MiB, the
// entry cut, and the tail of this run.
#include <gtest/gtest.h>

#include "installation/program_log_win.h"
#include "support_win.h"

namespace vortaline::testing {
namespace {

class ProgramLog : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so every test starts with its own temporary
  // folder and cannot see another's log. The variable must be set before log_open, which finds the
  // log folder through it.
  void SetUp() override { SetEnvironmentVariableW(L"LOCALAPPDATA", base_.path().c_str()); }
  void TearDown() override { SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr); }

  std::wstring log_path() const { return base_ / L"Vortaline\\Logs\\Vortaline.log"; }

  temp_folder base_{L"log"};
};

TEST_F(ProgramLog, RotatesOnlyAboveFiveMebibytes) {
  write_file(log_path() + L".1", "older generation");
  // 5 x 1024 x 1024 = 5,242,880 bytes, the largest size that is kept; the next entry would then
  // start at that offset. The older generation must survive this open untouched.
  write_file(log_path(), std::string(5242880, 'a'));
  {
    installation::program_log log = installation::log_open();
    EXPECT_EQ(log.start_offset, 5242880) << "exactly 5 MiB stays";
    installation::log_close(log);
  }
  EXPECT_EQ(read_file(log_path() + L".1"), "older generation");

  write_file(log_path(), std::string(5242881, 'b'));
  installation::program_log log = installation::log_open();
  EXPECT_EQ(log.start_offset, 0) << "one byte more: a new empty log";
  installation::log_write(log, "nova\r\n");
  installation::log_close(log);
  EXPECT_EQ(read_file(log_path()), "nova\r\n");
  EXPECT_EQ(read_file(log_path() + L".1").size(), 5242881u) << "the large log replaced the older generation";
}

// The second entry has 9,000 bytes and no line end; its first 8,191 are kept and nothing is added
// to mark the cut. The first entry shows that a short one is written whole, before it in the file.
TEST_F(ProgramLog, EntriesAppendAndLongOnesAreCutTo8191Bytes) {
  installation::program_log log = installation::log_open();
  ASSERT_TRUE(log.append.valid());
  installation::log_write(log, "linha %d\r\n", 1);
  std::string big(9000, 'x');
  installation::log_write(log, "%s", big.c_str());
  installation::log_close(log);
  installation::log_write(log, "depois de fechar\r\n");  // a closed log is silent
  EXPECT_EQ(read_file(log_path()), "linha 1\r\n" + std::string(8191, 'x'));
}

TEST_F(ProgramLog, TailHoldsTheLastLinesOfThisRunOnly) {
  write_file(log_path(), "linha de uma execução anterior\r\n");
  installation::program_log log = installation::log_open();
  char tail[2400];
  // The file already holds a line, but it lies before start_offset, so the tail must come out
  // empty.
  installation::log_tail(log, tail, sizeof tail);
  EXPECT_STREQ(tail, "") << "nothing written in this run";

  for (int k = 1; k <= 20; ++k) installation::log_write(log, "linha %d\r\n", k);
  installation::log_tail(log, tail, sizeof tail);
  std::string expected;
  for (int k = 9; k <= 20; ++k) expected += "linha " + std::to_string(k) + (k < 20 ? "\r\n" : "");
  EXPECT_EQ(std::string(tail), expected);

  // More than 64 KiB in this run: only the last 65,536 bytes are examined, and the tail is
  // still the last lines, cut to 2,000 bytes.
  std::string line(8000, 'y');
  // Ten entries of 8,002 bytes make 80,020, beyond the 65,536 examined. The last 2,000 bytes fall
  // inside the final line, so the expected text is a three-byte UTF-8 ellipsis followed by y's
  // alone.
  for (int k = 0; k < 10; ++k) installation::log_write(log, "%s\r\n", line.c_str());
  installation::log_tail(log, tail, sizeof tail);
  EXPECT_EQ(std::string(tail), "\xE2\x80\xA6" + std::string(2000, 'y'));
  installation::log_close(log);
}

TEST_F(ProgramLog, WithoutLocalAppDataTheLogIsSilent) {
  SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
  installation::program_log log = installation::log_open();
  EXPECT_FALSE(log.append.valid());
  EXPECT_TRUE(log.path.empty());
  installation::log_write(log, "nada\r\n");
  // The buffer starts non-empty to prove that log_tail writes an empty string even when there is
  // no log.
  char tail[16] = "x";
  installation::log_tail(log, tail, sizeof tail);
  EXPECT_STREQ(tail, "");
}

TEST_F(ProgramLog, BannersCarryTheVersionAndTheLocalTime) {
  installation::program_log log = installation::log_open();
  installation::log_write_banner(log, installation::log_banner::launch);
  installation::log_write_banner(log, installation::log_banner::orchestrator);
  installation::log_close(log);
  std::string text = read_file(log_path());
  SYSTEMTIME now;
  GetLocalTime(&now);
  char year[8];
  snprintf(year, sizeof year, "%04u-", unsigned{now.wYear});
  // rfind with position 0 matches at the very start, so this checks that the launch banner opens
  // the file, blank line included.
  EXPECT_EQ(text.rfind("\r\n==== Vortaline.exe " VORTALINE_VERSION_TEXT " - " + std::string(year), 0), 0u) << text;
  EXPECT_NE(text.find("\r\n==== Vortaline.exe " VORTALINE_VERSION_TEXT " (orquestrador de atualização) - " + std::string(year)),
            std::string::npos);
  // The seven bytes are a space, four equals signs, CR and LF.
  EXPECT_EQ(text.substr(text.size() - 7), " ====\r\n");
}

}  // namespace
}  // namespace vortaline::testing
