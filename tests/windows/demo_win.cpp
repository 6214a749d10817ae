// The demonstration behind scripts/demo: generated installations, each broken in one way, and
// what the real Vortaline.exe answers to each (exit code and the message box the user sees).
#include <cstdio>

#include "fake_app_support_win.h"
#include "support_win.h"

using namespace vortaline::testing;

namespace {

void show(const char* scenario, const test_install& install, const std::vector<std::wstring>& args,
          const run_options& options = {}) {
  run_result r = run_program(install.exe(), args, options);
  std::printf("== %s\n   exit code %lu%s\n", scenario, r.exit_code, r.timed_out ? " (timed out)" : "");
  for (const seen_box& box : r.boxes) {
    std::string text = narrow(box.text);
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 5)) {
      text.replace(at, 1, "\n   | ");
    }
    std::printf("   box \"%s\":\n   | %s\n", narrow(box.title).c_str(), text.c_str());
  }
  std::fflush(stdout);
}

}  // namespace

// A start that reaches the stand-in application: what it received, and the launcher's log.
void show_start(const char* scenario, const std::string& script, const std::vector<std::wstring>& args) {
  test_install install;
  fake_app app(install.folder());
  app.script(script);
  user_data user;
  run_options options = user.options(120000);
  show(scenario, install, args, options);
  for (DWORD pid : app.pids()) {
    for (const fake_exchange& e : app.exchanges(pid)) {
      for (const std::string& path : e.paths()) std::printf("   the application received \"%s\"\n", path.c_str());
    }
  }
  std::string log = read_file(user.log_path());
  std::printf("   log:\n");
  for (const std::string& line : lines_of(log)) {
    if (!line.empty() && line != "\r") std::printf("   > %s\n", line.c_str());
  }
  std::fflush(stdout);
}

int wmain() {
  quiet_crash_handler();
  show_start("complete installation, opening two documents", "print the application writes to its log\n",
             {L"documento.txt", L"C:\\Fotos\\f\u00E9rias.jpg"});
  show_start("the application ends with code 1 before calling back", "callback never\nend code 1\n", {});

  install_knobs x86, no_jvm, short_jar, binary_args;
  x86.javaw = install_knobs::javaw_kind::x86;
  no_jvm.jvm_dll = false;
  short_jar.jar = small_zip().substr(0, 21);
  binary_args.args = std::string("-Xmx1g\0", 7);

  show("installed in a folder with an accent", test_install({}, L"Vortal\u00EDne"), {});
  show("javaw.exe built for 32-bit x86", test_install(x86), {});
  show("jvm.dll missing", test_install(no_jvm), {});
  show("Vortaline.jar of 21 bytes", test_install(short_jar), {});
  show("Vortaline.args with a NUL byte", test_install(binary_args), {});
  show("internal command in capital letters", test_install(), {L"--VORTALINE-RECUPERAR"});
  show("applier with port 08", test_install(), {L"--vortaline-aplicar", L"i.txt", L"08", L"0123456789abcdef0123456789abcdef"});
  return 0;
}
