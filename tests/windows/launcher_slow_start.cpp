// The one test that waits for the launcher's full 90 s callback limit. It is built apart from
// windows_tests and runs alone: while it waits it owns the session-wide start mutex, which every
// other start of Vortaline.exe in the Wine session would queue behind.
#include <gtest/gtest.h>

#include "fake_app_support_win.h"
#include "support_win.h"

namespace vortaline::testing {
namespace {

TEST(LauncherSlowStart, AnApplicationThatNeverCallsBackIsToldAboutAfter90Seconds) {
  test_install install;
  fake_app app(install.folder());
  app.script("callback never\nlifetime_ms 100000\n");  // still running when the 90 s are up
  user_data user;
  const ULONGLONG started = GetTickCount64();

  run_result r = run_program(install.exe(), {L"C:\\lento.txt"}, user.options(180000));

  const ULONGLONG elapsed = GetTickCount64() - started;
  EXPECT_EQ(r.exit_code, 0u) << "the launcher still waited for the application";
  ASSERT_EQ(r.boxes.size(), 1u);
  EXPECT_EQ(narrow(r.boxes[0].text),
            "O Vortaline demorou para abrir e não recebeu 1 arquivo(s).\n\nQuando a janela aparecer, abra-os por ela.");
  EXPECT_EQ(r.boxes[0].icon, seen_box::icon_kind::warning);
  EXPECT_GE(elapsed, 99000u);
  const std::string log = read_file(user.log_path());
  EXPECT_NE(log.find("aviso da JVM: não recebido; entregues: -1\r\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace vortaline::testing
