// The launch mode from the check of the installation to the end of the application: single
// instance per session, hand-off of files, the application's start, its callback and its end.
// The real Vortaline.exe runs under Wine with the stand-in application as its Java runtime.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "fake_app_support_win.h"
#include "support_win.h"

namespace vortaline::testing {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What a launcher in the background did, for the message of a failed wait: its end and boxes,
// and the log of the run.
std::string what_happened(background_run& launcher, const user_data& user) {
  // Blocks until the launcher has ended or timed out. The tests call it in the message of an
  // ASSERT, which is evaluated only when the assertion fails, so a passing test does not wait
  // here.
  run_result r = launcher.wait();
  std::string text = "launcher ended with " + std::to_string(r.exit_code) + (r.timed_out ? " (timed out)" : "");
  for (const seen_box& box : r.boxes) text += "\nbox: " + narrow(box.text);
  return text + "\nlog:\n" + read_file(user.log_path());
}

// Looks a variable up in NAME=value lines, ignoring case as Windows does. A missing variable gives
// "<absent>", which cannot be mistaken for an empty value.
std::string env_value(const std::vector<std::string>& environment, const std::string& name) {
  for (const std::string& entry : environment) {
    // The '=' must come right after the name, so JAVA_TOOL_OPTIONS does not match the entry
    // JAVA_TOOL_OPTIONS_NOT=passa. The size is tested first to keep the index in range.
    if (entry.size() > name.size() && entry[name.size()] == '=' &&
        _strnicmp(entry.c_str(), name.c_str(), name.size()) == 0) {
      return entry.substr(name.size() + 1);
    }
  }
  return "<absent>";
}

// Follows one start from end to end: the command line the application got, the exchange of its
// callback, and the log. The exit code of 64 must pass through the launcher without a box.
TEST(LauncherStart, DeliversAbsolutePathsLogsTheRunAndEndsWithTheApplicationsCode) {
  test_install install({}, L"Vortaline Teste (x64)");  // spaces and parentheses: quoted arguments
  fake_app app(install.folder());
  app.script("print linha do aplicativo: olá\nend code 64\n");
  user_data user;
  temp_folder documents(L"docs");
  run_options options = user.options();
  // The relative name on the command line has to be resolved against this folder, not against the
  // installation's.
  options.current_folder = documents.path();
  const std::wstring music = documents / L"m\U0001D11Esica.txt";  // outside the Basic Multilingual Plane

  run_result r = run_program(install.exe(), {L"relativo.txt", music}, options);

  EXPECT_EQ(r.exit_code, 64u);
  EXPECT_TRUE(r.boxes.empty());
  std::vector<DWORD> pids = app.pids();
  ASSERT_EQ(pids.size(), 1u);
  std::vector<std::string> args = app.args(pids[0]);
  const std::string folder = narrow(install.folder());
  // The order matters: Java stops expanding @files at --disable-@files, so Vortaline.args has to
  // come before it.
  const std::vector<std::string> fixed = {
      "@" + folder + "\\app\\Vortaline.args", "--disable-@files", "-Dassinador.recursos=" + folder + "\\app",
  };
  // The arguments are checked by position below, so their number is asserted first.
  ASSERT_EQ(args.size(), 10u);
  EXPECT_EQ(args[0], folder + "\\runtime\\bin\\javaw.exe");
  EXPECT_EQ(std::vector<std::string>(args.begin() + 1, args.begin() + 4), fixed);
  // The process id and the port differ from run to run, so the test checks just the names of those
  // properties.
  EXPECT_TRUE(args[4].starts_with("-Dvortaline.lancador.pid="));
  EXPECT_EQ(args[5], "-Dvortaline.lancador.versao=" VORTALINE_VERSION_TEXT);
  EXPECT_TRUE(args[6].starts_with("-Dvortaline.abertura.porta="));
  EXPECT_EQ(args[8], "-jar");
  EXPECT_EQ(args[9], folder + "\\app\\Vortaline.jar");
  // Two tokens of 32 characters with a separator between them make 65. The exchange below shows
  // their use: the application sends the first to prove itself to the launcher, and the launcher
  // sends the second with the files.
  const std::string tokens = args[7].substr(std::string("-Dvortaline.abertura.token=").size());
  ASSERT_EQ(tokens.size(), 65u) << args[7];
  const std::string ready = tokens.substr(0, 32), answer = tokens.substr(33);
  EXPECT_NE(ready, answer);

  std::vector<fake_exchange> exchanges = app.exchanges(pids[0]);
  ASSERT_EQ(exchanges.size(), 1u);
  const std::string relative = narrow(documents / L"relativo.txt"), bmp_outside = narrow(music);
  // The launcher's message is its token, the number of files and one path per line, each line
  // ended by LF.
  EXPECT_EQ(exchanges[0].received, answer + "\n2\n" + relative + "\n" + bmp_outside + "\n");
  EXPECT_EQ(exchanges[0].sent, "VORTALINE-PRONTO 1\n" + ready + "\nACEITO 2\n");
  // U+1D11E is a surrogate pair in UTF-16. Converting the two halves separately would not give
  // these four bytes.
  EXPECT_TRUE(contains(bmp_outside, "\xF0\x9D\x84\x9E")) << "a four-byte UTF-8 sequence";

  const std::string log = read_file(user.log_path());
  EXPECT_TRUE(contains(log, "\r\n==== Vortaline.exe " VORTALINE_VERSION_TEXT " - ")) << log;
  EXPECT_TRUE(contains(log, "comando: \"" + folder + "\\runtime\\bin\\javaw.exe\" ")) << log;
  // The command line is logged with both tokens masked. The two checks that follow make sure that
  // neither token appears anywhere else in the log.
  EXPECT_TRUE(contains(log, "-Dvortaline.abertura.token=***:*** -jar")) << log;
  EXPECT_FALSE(contains(log, ready));
  EXPECT_FALSE(contains(log, answer));
  EXPECT_TRUE(contains(log, "arquivos para entregar: 2 (não transportáveis: 0; acima do limite: 0)\r\n")) << log;
  EXPECT_TRUE(contains(log, "linha do aplicativo: olá\r\n")) << log;
  EXPECT_TRUE(contains(log, "aviso da JVM: recebido; entregues: 2\r\n")) << log;
  EXPECT_TRUE(contains(log, "a JVM terminou com o código 64, depois de ")) << log;
}

TEST(LauncherStart, JavaOptionVariablesNeverReachTheRuntime) {
  test_install install;
  fake_app app(install.folder());
  user_data user;
  run_options options = user.options();
  // The names are given in mixed case on purpose: Windows ignores case in variable names, so the
  // removal has to ignore it too.
  options.env[L"Java_Tool_Options"] = L"-javaagent:x.jar";
  options.env[L"_JAVA_OPTIONS"] = L"-Xint";
  options.env[L"jdk_java_options"] = L"--add-opens=x";
  options.env[L"_JAVA_LAUNCHER_DEBUG"] = L"1";
  options.env[L"JAVA_HOME"] = L"C:\\java";
  // Merely begins with the name of a removed variable, so it has to reach the application.
  options.env[L"JAVA_TOOL_OPTIONS_NOT"] = L"passa";

  run_result r = run_program(install.exe(), {}, options);

  EXPECT_EQ(r.exit_code, 0u);
  ASSERT_EQ(app.pids().size(), 1u);
  std::vector<std::string> environment = app.environment(app.pids()[0]);
  for (const char* name : {"JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "JDK_JAVA_OPTIONS", "_JAVA_LAUNCHER_DEBUG"}) {
    EXPECT_EQ(env_value(environment, name), "<absent>") << name;
  }
  EXPECT_EQ(env_value(environment, "JAVA_HOME"), "C:\\java");
  EXPECT_EQ(env_value(environment, "JAVA_TOOL_OPTIONS_NOT"), "passa");
  const std::string log = read_file(user.log_path());
  std::size_t at = log.find("variáveis retiradas do ambiente da JVM: ");
  ASSERT_NE(at, std::string::npos) << log;
  std::string line = log.substr(at, log.find("\r\n", at) - at);
  std::transform(line.begin(), line.end(), line.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
  // The spaces around each name make it match as a whole entry of the list and not as part of a
  // longer name.
  for (const char* name : {" JAVA_TOOL_OPTIONS ", " _JAVA_OPTIONS ", " JDK_JAVA_OPTIONS ", " _JAVA_LAUNCHER_DEBUG "}) {
    EXPECT_NE(line.find(name), std::string::npos) << name << " in " << line;  // spelt as in the environment
  }
}

// Gives relative names counted from 1: the stem "f" gives f1.txt, f2.txt and so on.
std::vector<std::wstring> numbered_files(int count, const std::wstring& stem) {
  std::vector<std::wstring> files;
  for (int k = 1; k <= count; ++k) files.push_back(stem + std::to_wstring(k) + L".txt");
  return files;
}

TEST(LauncherStart, ASecondLauncherHandsItsFilesToTheRunningApplication) {
  test_install install;
  fake_app app(install.folder());
  // With -1 the application runs until its stop file is written, so it is there for all the
  // launchers that follow.
  app.script("lifetime_ms -1\n");
  user_data user;
  temp_folder documents(L"docs");
  run_options options = user.options();
  options.current_folder = documents.path();
  background_run first(install.exe(), {}, options);
  // 0 means that no application became ready in time. A second launcher started before this point
  // could run before the application is able to take files.
  DWORD pid = app.wait_ready();
  ASSERT_NE(pid, 0u) << what_happened(first, user);

  run_result two = run_program(install.exe(), {L"a.txt", L"b c.txt"}, options);
  EXPECT_EQ(two.exit_code, 0u);
  EXPECT_TRUE(two.boxes.empty());

  // Of 1005 files the first 1000 are delivered and 5 are left over. The partial delivery gives 203
  // with a warning, whereas a refused hand-off shows an error.
  run_result many = run_program(install.exe(), numbered_files(1005, L"f"), options);
  EXPECT_EQ(many.exit_code, 203u);
  ASSERT_EQ(many.boxes.size(), 1u);
  EXPECT_EQ(narrow(many.boxes[0].text),
            "5 arquivo(s) não foram entregues ao Vortaline: o nome tem caracteres que não podem ser transmitidos, "
            "ou passou do limite de 1000 por vez.\n\nOs demais foram abertos na janela do Vortaline.");
  EXPECT_EQ(many.boxes[0].icon, seen_box::icon_kind::warning);

  run_result bare = run_program(install.exe(), {}, options);  // no files: the window is asked to show itself
  EXPECT_EQ(bare.exit_code, 0u);
  EXPECT_TRUE(bare.boxes.empty());

  app.stop();
  // The first launcher lives as long as its application, so it can be waited for only after the
  // stop file is written.
  EXPECT_EQ(first.wait().exit_code, 0u);
  ASSERT_EQ(app.pids().size(), 1u) << "no second application";
  std::vector<fake_exchange> exchanges = app.exchanges(pid);
  ASSERT_EQ(exchanges.size(), 4u);
  // The test does not know the token beforehand, so it takes it from the second line of the first
  // hand-off. The later hand-off without files must carry the same one.
  const std::string record_token = lines_of(exchanges[1].received).at(1);
  EXPECT_EQ(exchanges[1].kind, "open");
  EXPECT_EQ(exchanges[1].received, "VORTALINE-ABRIR 1\n" + record_token + "\n2\n" + narrow(documents / L"a.txt") + "\n" +
                                       narrow(documents / L"b c.txt") + "\n");
  EXPECT_EQ(exchanges[1].sent, "ACEITO 2\n");
  std::vector<std::string> delivered = exchanges[2].paths();
  ASSERT_EQ(delivered.size(), 1000u);
  EXPECT_EQ(delivered.front(), narrow(documents / L"f1.txt"));
  EXPECT_EQ(delivered.back(), narrow(documents / L"f1000.txt"));
  EXPECT_EQ(exchanges[2].sent, "ACEITO 1000\n");
  // A request with a count of 0 and no paths is what a start without files sends.
  EXPECT_EQ(exchanges[3].received, "VORTALINE-ABRIR 1\n" + record_token + "\n0\n");
  EXPECT_EQ(exchanges[3].sent, "ACEITO 0\n");
}

// The application is alive but turns the files down. The launcher must report all of them as
// undelivered and must not start a second application to get them opened.
TEST(LauncherStart, ARefusingApplicationLeavesTheFilesUndelivered) {
  test_install install;
  fake_app app(install.folder());
  app.script("lifetime_ms -1\nopen_reply refuse\n");
  user_data user;
  background_run first(install.exe(), {}, user.options());
  ASSERT_NE(app.wait_ready(), 0u) << what_happened(first, user);

  run_result r = run_program(install.exe(), {L"C:\\a.txt", L"C:\\b.txt"}, user.options());

  EXPECT_EQ(r.exit_code, 203u);
  ASSERT_EQ(r.boxes.size(), 1u);
  EXPECT_EQ(narrow(r.boxes[0].text),
            "O Vortaline já está aberto, mas não recebeu 2 arquivo(s).\n\nAbra-os pela janela do Vortaline.");
  EXPECT_EQ(r.boxes[0].icon, seen_box::icon_kind::error);
  app.stop();
  EXPECT_EQ(first.wait().exit_code, 0u);
  EXPECT_EQ(app.pids().size(), 1u);
}

// The reply starts like a valid "ACEITO 1", and code that stops reading at a NUL would accept it.
// The line has to be judged over its whole length.
TEST(LauncherStart, AnAcceptanceWithANulByteInItsLineIsNoAcceptance) {
  test_install install;
  fake_app app(install.folder());
  app.script("lifetime_ms -1\nopen_reply accept_nul\n");
  user_data user;
  background_run first(install.exe(), {}, user.options());
  DWORD pid = app.wait_ready();
  ASSERT_NE(pid, 0u) << what_happened(first, user);

  run_result r = run_program(install.exe(), {L"C:\\a.txt"}, user.options());

  EXPECT_EQ(r.exit_code, 203u);
  ASSERT_EQ(r.boxes.size(), 1u);
  EXPECT_EQ(narrow(r.boxes[0].text),
            "O Vortaline já está aberto, mas não recebeu 1 arquivo(s).\n\nAbra-os pela janela do Vortaline.");
  app.stop();
  EXPECT_EQ(first.wait().exit_code, 0u);
  std::vector<fake_exchange> exchanges = app.exchanges(pid);
  ASSERT_EQ(exchanges.size(), 2u);
  // Joined piece by piece because a single literal would be cut at the NUL.
  EXPECT_EQ(exchanges[1].sent, std::string("ACEITO 1") + '\0' + std::string(100, 'x') + "\n");
}

// The running application answers TROCANDO and exits. The launcher then has to start a new
// application and give it the file, without a box.
TEST(LauncherStart, AnApplicationThatIsBeingReplacedHandsOverToANewOne) {
  test_install install;
  fake_app app(install.folder());
  app.script("lifetime_ms -1\nopen_reply swap_and_exit\n");
  user_data user;
  temp_folder documents(L"docs");
  run_options options = user.options();
  options.current_folder = documents.path();
  background_run first(install.exe(), {}, options);
  DWORD old_pid = app.wait_ready();
  ASSERT_NE(old_pid, 0u) << what_happened(first, user);
  // Both applications read the same script file, so it is replaced only after the first one is
  // ready.
  app.script("");  // the next application is an ordinary one

  run_result second = run_program(install.exe(), {L"depois.txt"}, options);

  EXPECT_EQ(second.exit_code, 0u);
  EXPECT_TRUE(second.boxes.empty());
  EXPECT_EQ(first.wait().exit_code, 0u);
  std::vector<DWORD> pids = app.pids();
  ASSERT_EQ(pids.size(), 2u);
  // pids() has no particular order, so the new application is the one that is not the old one.
  DWORD new_pid = pids[0] == old_pid ? pids[1] : pids[0];
  EXPECT_EQ(app.exchanges(old_pid).at(1).sent, "TROCANDO\n");
  std::vector<fake_exchange> exchanges = app.exchanges(new_pid);
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(exchanges[0].kind, "callback");
  EXPECT_EQ(exchanges[0].paths(), std::vector<std::string>{narrow(documents / L"depois.txt")});
}

// Two bad callbacks come before the good one. The launcher must neither send them the files nor
// give up, so the file arrives in the third exchange.
TEST(LauncherStart, CallbacksThatFailTheirChecksAreDroppedAndTheWaitGoesOn) {
  test_install install;
  fake_app app(install.folder());
  app.script("bad_callback wrong_token\nbad_callback cr_before_lf\n");
  user_data user;
  run_result r = run_program(install.exe(), {L"C:\\x.txt"}, user.options());
  EXPECT_EQ(r.exit_code, 0u);
  EXPECT_TRUE(r.boxes.empty());
  std::vector<fake_exchange> exchanges = app.exchanges(app.pids().at(0));
  ASSERT_EQ(exchanges.size(), 3u);
  EXPECT_EQ(exchanges[0].received, "") << "nothing is sent to a caller with a wrong token";
  EXPECT_EQ(exchanges[1].received, "");
  EXPECT_EQ(exchanges[2].paths(), std::vector<std::string>{"C:\\x.txt"});
}

// One way for the application to end and what the launcher makes of it. `code_text` is the code as
// the box spells it, which is decimal for 1 and hexadecimal for an exception status.
struct ending_case {
  const char* name;
  const char* script;
  DWORD code;
  const char* code_text;  // nullptr: no box
};

TEST(LauncherStart, AnAbnormalEndShowsTheCodeAndTheLastLinesOfTheLog) {
  const ending_case cases[] = {
      {"ends with 1 before calling back", "callback never\nprint antes do fim\nend code 1\n", 1, "1"},
      {"access violation", "end crash\n", 0xC0000005u, "0xC0000005"},
      {"ends with 64", "end code 64\n", 64, nullptr},
      {"ends with 0", "end code 0\n", 0, nullptr},
  };
  // Must come before the crash case, where Wine's own dialog would otherwise hold the process
  // open.
  quiet_crash_handler();
  for (const ending_case& c : cases) {
    SCOPED_TRACE(c.name);
    test_install install;
    fake_app app(install.folder());
    app.script(c.script);
    user_data user;
    run_result r = run_program(install.exe(), {L"C:\\doc.txt"}, user.options());
    EXPECT_EQ(r.exit_code, c.code);
    // The codes 0 and 64 count as normal ends, so those rows stop here.
    if (!c.code_text) {
      EXPECT_TRUE(r.boxes.empty());
      continue;
    }
    ASSERT_EQ(r.boxes.size(), 1u);
    const std::string text = narrow(r.boxes[0].text);
    const std::string head = std::string("O Vortaline fechou inesperadamente (código ") + c.code_text +
                             ").\n\nÚltimas linhas do registro:\n";
    EXPECT_TRUE(text.starts_with(head)) << text;
    EXPECT_TRUE(text.ends_with("\n\nAbrir o registro completo?")) << text;
    // The log line gives the code in decimal while the box's heading may use hexadecimal:
    // 0xC0000005 appears here as 3221225477.
    EXPECT_TRUE(contains(text, std::string("a JVM terminou com o código ") + std::to_string(c.code))) << text;
    EXPECT_EQ(r.boxes[0].icon, seen_box::icon_kind::error);
    EXPECT_EQ(r.boxes[0].buttons, (std::vector<std::wstring>{L"Yes", L"No"}));
    if (c.code == 1) {  // (an access violation's last lines are Wine's crash report)
      EXPECT_TRUE(contains(text, "arquivos para entregar: 1 (não transportáveis: 0; acima do limite: 0)")) << text;
      EXPECT_TRUE(contains(text, "antes do fim")) << "the application's own output is among the lines";
      EXPECT_TRUE(contains(text, "aviso da JVM: não recebido; entregues: -1")) << text;
    }
  }
}

// Losing the log must not keep the application from starting or from getting its files. The code
// of 1 is there to bring up the box that quotes the log.
TEST(LauncherStart, WithoutLocalAppDataTheApplicationStartsWithASilentLog) {
  test_install install;
  fake_app app(install.folder());
  app.script("end code 1\n");
  quiet_crash_handler();
  run_options options;
  options.env[L"LOCALAPPDATA"] = L"";  // removed: no records, no log
  options.answer = IDNO;

  run_result r = run_program(install.exe(), {L"C:\\doc.txt"}, options);

  EXPECT_EQ(r.exit_code, 1u);
  ASSERT_EQ(app.pids().size(), 1u);
  EXPECT_EQ(app.exchanges(app.pids()[0]).at(0).paths(), std::vector<std::string>{"C:\\doc.txt"});
  ASSERT_EQ(r.boxes.size(), 1u);
  // The excerpt of the log is empty, so the LF that ends the heading meets the two that precede
  // the question, which makes three in a row.
  EXPECT_EQ(narrow(r.boxes[0].text),
            "O Vortaline fechou inesperadamente (código 1).\n\nÚltimas linhas do registro:\n\n\n"
            "Abrir o registro completo?");
}

TEST(LauncherStart, AnInstanceFromAnotherInstallFolderStopsTheStart) {
  test_install install;
  test_install other({}, L"Outro");
  fake_app other_app(other.folder());
  other_app.script("lifetime_ms -1\n");
  user_data user;
  // The other application is started directly, without a launcher. It shares this test's
  // LOCALAPPDATA, and that is how the launcher under test finds its record.
  running_program running(other.folder() + L"\\runtime\\bin\\javaw.exe", {}, user.options());
  ASSERT_NE(other_app.wait_ready(), 0u);

  run_result r = run_program(install.exe(), {L"C:\\doc.txt"}, user.options());

  EXPECT_EQ(r.exit_code, 205u);
  ASSERT_EQ(r.boxes.size(), 1u);
  EXPECT_EQ(narrow(r.boxes[0].text),
            "Outro Vortaline, instalado em outra pasta, já está aberto nesta sessão.\n\nFeche-o antes de abrir este.");
  // The launcher must stop before it starts anything of its own installation.
  EXPECT_TRUE(fake_app(install.folder()).pids().empty()) << "nothing was started";
  other_app.stop();
  EXPECT_TRUE(running.wait(10000));
}

TEST(LauncherStart, RecordsThatBreakTheRulesOrOutliveTheirProcessAreSkipped) {
  test_install install;
  fake_app app(install.folder());
  // With "record no" the application writes no record itself, which leaves its file name free for
  // the broken one written below.
  app.script("record no\nlifetime_ms -1\n");
  user_data user;
  // A live application of this installation whose record breaks the content rule.
  running_program live(install.folder() + L"\\runtime\\bin\\javaw.exe", {}, user.options());
  ASSERT_NE(app.wait_ready(), 0u);
  // The application that is already running keeps its behaviour. The one the launcher starts later
  // finds an empty script and ends by itself.
  app.script("");
  const std::string token = "0123456789abcdef0123456789abcdef";
  const std::wstring records = user.records();
  // The file name belongs to a live application of this installation, so the token in capitals is
  // what has to rule the record out.
  write_file(records + L"\\" + std::to_wstring(live.pid()) + L".txt", "1\n0123456789ABCDEF0123456789ABCDEF\n");
  write_file(records + L"\\" + std::to_wstring(live.pid()) + L"9.txt", "1\n" + token + "\n");  // no such process
  // This process is alive and the content is well formed, but it is not an application of this
  // installation.
  write_file(records + L"\\" + std::to_wstring(GetCurrentProcessId()) + L".txt", "1\n" + token + "\n");  // not ours
  // The content is valid in this file and the next. Here a letter stands among the digits of the
  // name, and there the extension is wrong.
  write_file(records + L"\\12a.txt", "1\n" + token + "\n");
  write_file(records + L"\\" + std::to_wstring(live.pid()) + L".txt.bak", "1\n" + token + "\n");

  run_result r = run_program(install.exe(), {L"C:\\novo.txt"}, user.options());

  EXPECT_EQ(r.exit_code, 0u);
  EXPECT_TRUE(r.boxes.empty());
  std::vector<DWORD> pids = app.pids();
  ASSERT_EQ(pids.size(), 2u) << "a new application was started";
  DWORD new_pid = pids[0] == live.pid() ? pids[1] : pids[0];
  EXPECT_EQ(app.exchanges(new_pid).at(0).paths(), std::vector<std::string>{"C:\\novo.txt"});
  // Ends the application that was started directly, as it has no time limit of its own.
  app.stop();
}

// The delayed callback keeps the first start unfinished while the other launchers arrive, so they
// have to wait their turn instead of starting applications of their own.
TEST(LauncherStart, FiveLaunchersAtOnceStartOneApplicationAndDeliverEveryFile) {
  test_install install;
  fake_app app(install.folder());
  app.script("callback_delay_ms 300\nlifetime_ms -1\n");
  user_data user;
  std::vector<std::unique_ptr<background_run>> launchers;
  std::vector<std::string> expected;
  for (int k = 1; k <= 5; ++k) {
    std::wstring file = L"C:\\rajada\\arquivo" + std::to_wstring(k) + L".txt";
    expected.push_back(narrow(file));
    launchers.push_back(std::make_unique<background_run>(install.exe(), std::vector<std::wstring>{file}, user.options()));
  }
  // Four launchers hand over and end; the fifth waits for the application it started.
  EXPECT_TRUE(wait_until(
      [&] { return std::count_if(launchers.begin(), launchers.end(), [](auto& l) { return l->finished(); }) >= 4; },
      90000));
  // Written only after the wait for four finished launchers. An earlier stop could end the
  // application before all the files were handed over.
  app.stop();
  for (auto& launcher : launchers) {
    run_result r = launcher->wait();
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_TRUE(r.boxes.empty());
  }
  EXPECT_EQ(app.pids().size(), 1u) << "exactly one application";
  // The order of arrival is not fixed, so both lists are compared sorted. Repeated paths are kept,
  // so a file that is delivered twice fails the comparison just as a lost one does.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(app.all_received_paths(), expected);
}

}  // namespace
}  // namespace vortaline::testing
