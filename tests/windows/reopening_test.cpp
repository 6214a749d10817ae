// Reopening on the real machine: the real Vortaline.exe of a test installation is started again
// from this process, as the orchestrator does, and runs the stand-in application; the test plays
// the new version's part by writing (or not) the confirmation file.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "fake_app_support_win.h"
#include "support_win.h"
#include "updater/reopening_win.h"

namespace vortaline::testing {
namespace {

using namespace vortaline::updater;

std::u16string u16(const std::wstring& s) { return std::u16string(as_u16(s.c_str()), s.size()); }

class recorded_log final : public log_sink {
 public:
  std::string text;
  void write(std::string_view line) override { text += line; }
};

const std::string confirmation = "VORTALINE-CONFIRMADO 1\nbuildid 1234\nversao 10.2.0\n";

// Sets an environment variable of this process (inherited by what it starts) for the test's time.
class scoped_variable {
 public:
  scoped_variable(const wchar_t* name, const wchar_t* value) : name_(name) {
    wchar_t old[4096];
    DWORD n = GetEnvironmentVariableW(name, old, 4096);
    had_ = n > 0 && n < 4096;
    if (had_) old_.assign(old, n);
    SetEnvironmentVariableW(name, value);
  }
  ~scoped_variable() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }

 private:
  const wchar_t* name_;
  std::wstring old_;
  bool had_ = false;
};

class Reopening : public ::testing::Test {
 protected:
  Reopening() : app_(install_.folder()), local_(L"LOCALAPPDATA", user_.path().c_str()) {
    order_.buildid = 1234;
    order_.versao = "10.2.0";
  }
  ~Reopening() override {
    // The reopened launcher keeps running for the user; here it ends with its application.
    app_.stop();
    wait_until([&] { return all_ended(); }, 30000);
  }

  bool all_ended() const {
    for (DWORD pid : app_.pids()) {
      if (!file_exists(install_ / (L"runtime\\bin\\fake-app-log\\" + std::to_wstring(pid) + L".end"))) return false;
    }
    return true;
  }

  confirmation_wait await(const std::wstring& path) {
    return await_confirmation(u16(install_.folder()), u16(install_.exe()), u16(path), order_, log_);
  }

  // The wait, while the reopened application writes its confirmation once it runs.
  confirmation_wait await_confirmed(const std::wstring& path) {
    std::thread new_version([&] {
      if (app_.wait_ready() != 0) write_file(path, confirmation);
    });
    confirmation_wait result = await(path);
    new_version.join();
    return result;
  }

  test_install install_;
  fake_app app_;
  user_data user_;
  scoped_variable local_;
  temp_folder pending_{L"pendente"};
  intent order_;
  recorded_log log_;
};

TEST_F(Reopening, TheNewVersionsConfirmationIsSeenAsSoonAsItIsWritten) {
  app_.script("lifetime_ms -1\n");
  confirmation_wait result = await_confirmed(pending_ / L"confirmado.txt");
  EXPECT_TRUE(result.reopened);
  EXPECT_EQ(result.verdict, reopening_verdict::confirmada);
  EXPECT_EQ(log_.text, "reabertura: confirmada (código 0)\r\n");
  ASSERT_EQ(app_.pids().size(), 1u);
  EXPECT_EQ(app_.args(app_.pids()[0]).back(), narrow(install_ / L"app\\Vortaline.jar"));
  EXPECT_FALSE(all_ended()) << "the reopened program is not waited for beyond the verdict";
}

// A scanner that reads the freshly installed program as it is started makes the start fail with
// a sharing violation for a moment: the start is tried again. Held for longer than the budget of
// a brief hold, the reopening fails with that error.
TEST_F(Reopening, AProgramHeldForAMomentIsStartedOnceItIsFree) {
  app_.script("lifetime_ms -1\n");
  temp_folder scratch(L"segura");
  {
    held_by_other_process holder(L"exclusive", install_.exe(), scratch, 600);
    ASSERT_EQ(holder.answer(), "1");
    confirmation_wait result = await_confirmed(pending_ / L"confirmado.txt");
    EXPECT_TRUE(result.reopened);
    EXPECT_EQ(result.verdict, reopening_verdict::confirmada);
    EXPECT_EQ(log_.text, "reabertura: confirmada (código 0)\r\n");
  }
  app_.stop();
  ASSERT_TRUE(wait_until([&] { return all_ended(); }, 30000));
  log_.text.clear();
  held_by_other_process holder(L"exclusive", install_.exe(), scratch);
  ASSERT_EQ(holder.answer(), "1");
  unique_handle process = reopen_application(u16(install_.folder()), u16(install_.exe()), log_);
  EXPECT_FALSE(process.valid());
  EXPECT_EQ(log_.text, "reabertura falhou (32)\r\n");
}

// Without a valid confirmation, a program that ends normally settles nothing: the new files stay.
TEST_F(Reopening, AStaleWrongOrMissingConfirmationIsNotAccepted) {
  struct row {
    const char* name;
    std::string text;  // written before the wait; empty: none
    bool in_watched_folder;
  };
  const row rows[] = {
      {"none", "", true},
      {"left by an earlier update", confirmation, true},
      {"another build", "VORTALINE-CONFIRMADO 1\nbuildid 1235\nversao 10.2.0\n", true},
      {"CR LF", "VORTALINE-CONFIRMADO 1\r\nbuildid 1234\r\nversao 10.2.0\r\n", true},
      {"folder missing", "", false},
  };
  app_.script("end code 0\n");
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    log_.text.clear();
    const std::wstring path = r.in_watched_folder ? pending_ / L"confirmado.txt" : pending_ / L"nao-existe\\c.txt";
    DeleteFileW(path.c_str());
    if (!r.text.empty()) {
      ASSERT_TRUE(write_file(path, r.text));
      Sleep(20);  // a last-write time clearly before the wait starts
    }
    confirmation_wait result = await(path);
    EXPECT_TRUE(result.reopened);
    EXPECT_EQ(result.verdict, reopening_verdict::prazo);
    const std::string no_watch = r.in_watched_folder ? "" : "sem vigia na pasta da confirmação; vale só o processo e o prazo\r\n";
    EXPECT_EQ(log_.text, no_watch + "reabertura: prazo (código 0)\r\n");
  }
}

TEST_F(Reopening, AReopenedProgramThatFailsIsDeadAndOneThatCannotStartIsReported) {
  app_.script("end code 3\n");
  // The user answers No to the reopened launcher's crash question; it then ends with the
  // application's code.
  std::atomic<bool> done{false};
  std::vector<seen_box> boxes;
  std::thread user([&] {
    DWORD launcher = 0;
    wait_until([&] {
      for (DWORD pid : app_.pids()) {
        for (const std::string& arg : app_.args(pid)) {
          if (arg.starts_with("-Dvortaline.lancador.pid=")) launcher = std::strtoul(arg.c_str() + 25, nullptr, 10);
        }
      }
      return launcher != 0 || done;
    }, 30000);
    std::vector<HWND> answered;
    while (!done) {
      std::vector<seen_box> seen = answer_boxes(launcher, IDNO, answered);
      boxes.insert(boxes.end(), seen.begin(), seen.end());
      Sleep(100);
    }
  });
  confirmation_wait result = await(pending_ / L"confirmado.txt");
  done = true;
  user.join();
  EXPECT_TRUE(result.reopened);
  EXPECT_EQ(result.verdict, reopening_verdict::morreu);
  EXPECT_EQ(log_.text, "reabertura: morreu (código 3)\r\n");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.starts_with(L"O Vortaline fechou inesperadamente (código 3)."));

  log_.text.clear();
  result = await_confirmation(u16(install_.folder()), u16(install_ / L"nao-existe.exe"), u16(pending_ / L"c.txt"),
                              order_, log_);
  EXPECT_FALSE(result.reopened);
  EXPECT_EQ(log_.text, "reabertura falhou (2)\r\n");
}

TEST_F(Reopening, WithoutWaitingTheProgramRunsOnAlone) {
  app_.script("lifetime_ms -1\n");
  EXPECT_TRUE(reopen_without_waiting(u16(install_.folder()), u16(install_.exe()), log_));
  EXPECT_NE(app_.wait_ready(), 0u) << "the reopened launcher started the application";
  EXPECT_FALSE(all_ended());
  EXPECT_EQ(log_.text, "");
  EXPECT_FALSE(reopen_without_waiting(u16(install_.folder()), u16(install_ / L"nao-existe.exe"), log_));
  EXPECT_EQ(log_.text, "reabertura falhou (2)\r\n");
}

}  // namespace
}  // namespace vortaline::testing
