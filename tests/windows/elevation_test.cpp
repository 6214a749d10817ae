// Install-location rules and child processes under Wine. This Wine runs every process as an
// administrator and lets it write under Program Files, and "runas" never prompts: the
// protected and unprotected classes cannot be reached here, only the per-user one.
#include <gtest/gtest.h>

#include <string>

#include "common/handle_win.h"
#include "support_win.h"
#include "updater/child_process_win.h"
#include "updater/install_location_win.h"
#include "updater/install_path.h"

namespace vortaline::testing {
namespace {

using namespace vortaline::updater;

// wchar_t has 16 bits on Windows, so the length in units carries over unchanged.
std::u16string u16(const std::wstring& s) { return std::u16string(as_u16(s.c_str()), s.size()); }

// FindFirstFileW fails when nothing matches the pattern, so a valid handle means that at least one
// probe file is still there.
bool any_probe_left(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  find_handle search(FindFirstFileW((folder + L"\\.vortaline-sonda-*").c_str(), &found));
  return search.valid();
}

TEST(InstallLocation, ProgramFilesOfTheWindowsDriveOnly) {
  install_knobs knobs;
  knobs.parent = L"C:\\Program Files";
  test_install protected_install(knobs);
  test_install elsewhere;
  EXPECT_TRUE(in_program_files(u16(protected_install.folder())));
  EXPECT_TRUE(update_location_allowed(u16(protected_install.folder())));
  EXPECT_FALSE(in_program_files(u16(elsewhere.folder())));
  EXPECT_FALSE(update_location_allowed(u16(elsewhere.folder())));  // an administrator outside Program Files
  // The folder itself does not count as being inside Program Files, and neither does a path below
  // it that does not exist.
  EXPECT_FALSE(in_program_files(u"C:\\Program Files"));
  EXPECT_FALSE(in_program_files(u16(protected_install.folder() + L"\\nao-existe")));

  std::u16string resolved = final_path(u16(protected_install.folder()));
  EXPECT_EQ(resolved.substr(0, 4), u"\\\\?\\");
  EXPECT_TRUE(is_inside_folder(resolved, u"C:\\Program Files"));
}

TEST(InstallLocation, WritableFolderIsAPerUserInstallAndLeavesNoProbeBehind) {
  test_install install;
  EXPECT_TRUE(install_writable_by_user(u16(install.folder())));
  EXPECT_EQ(classify_install_location(u16(install.folder())), install_location::per_user);
  // Checked after both calls above, so a probe left by either of them is found.
  EXPECT_FALSE(any_probe_left(install.folder()));
  // A missing install folder counts as writable.
  EXPECT_EQ(classify_install_location(u16(install.folder() + L"\\falta")), install_location::per_user);
}

// Uses lock_holder.exe as the child: it ends with 2 on arguments it does not accept and keeps
// running on a valid "open" command.
TEST(ChildProcess, StartsWaitsAndReportsExitCodes) {
  const std::u16string helper = u16(bin_folder() + L"\\lock_holder.exe");
  temp_folder scratch;

  child_process done = start_unelevated(helper, u"wrong-arguments");
  ASSERT_TRUE(done.process) << done.error;
  EXPECT_EQ(wait_exit_code(done.process.get(), 30000), 2u);

  child_process elevated = start_elevated(helper, u"x");
  ASSERT_TRUE(elevated.process) << elevated.error;
  EXPECT_EQ(wait_exit_code(elevated.process.get(), 30000), 2u);

  const std::u16string target = u16(scratch / L"segura.txt");
  ASSERT_TRUE(write_file(scratch / L"segura.txt", "x"));
  child_process running =
      start_unelevated(helper, u"open \"" + target + u"\" \"" + u16(scratch / L"pronto") + u"\"");
  ASSERT_TRUE(running.process);
  // The wait of 200 ms runs out while the helper holds the file, which must give the still-running
  // value and not an exit code. After the kill the same call returns 7, the code passed to
  // TerminateProcess.
  EXPECT_EQ(wait_exit_code(running.process.get(), 200), exit_code_still_running);
  TerminateProcess(running.process.get(), 7);
  EXPECT_EQ(wait_exit_code(running.process.get(), 10000), 7u);

  // A failed start gives an empty process handle together with a nonzero error.
  child_process missing = start_elevated(u16(scratch / L"nao-existe.exe"), u"");
  EXPECT_FALSE(missing.process);
  EXPECT_NE(missing.error, 0u);

  // Far above the 32767 characters that a Windows command line can hold.
  child_process too_long = start_unelevated(helper, std::u16string(131136, u'a'));
  EXPECT_FALSE(too_long.process);
  EXPECT_EQ(too_long.error, static_cast<DWORD>(ERROR_BAD_LENGTH));
}

}  // namespace
}  // namespace vortaline::testing
