// The demonstration behind scripts/demo: generated installations, each broken in one way, and
// what the real Vortaline.exe answers to each (exit code and the message box the user sees); then
// whole updates from 10.1 to 10.2 driven by the stand-in application, one of them interrupted in
// the middle of the swap and completed at the next start.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>

#include "common/handle_win.h"
#include "fake_app_support_win.h"
#include "support_win.h"
#include "update_cycle_support_win.h"

using namespace vortaline::testing;
using vortaline::unique_handle;

namespace {

// Runs the program to its end or its timeout first and prints afterwards, so the boxes are listed
// together after the exit code, not as they appear.
void show(const char* scenario, const test_install& install, const std::vector<std::wstring>& args,
          const run_options& options = {}) {
  run_result r = run_program(install.exe(), args, options);
  std::printf("== %s\n   exit code %lu%s\n", scenario, r.exit_code, r.timed_out ? " (timed out)" : "");
  for (const seen_box& box : r.boxes) {
    std::string text = narrow(box.text);
    // Each LF is replaced by six characters, LF, three spaces, bar and space. at + 5 is the last
    // of them, so the search resumes past the LF just inserted; resuming at `at` would find it
    // again for ever.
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
  // The script has to be in the installation's runtime\bin before show starts the program. The
  // separate user_data gives this start its own log.
  test_install install;
  fake_app app(install.folder());
  app.script(script);
  user_data user;
  run_options options = user.options(120000);
  show(scenario, install, args, options);
  // The ids come from the names of files that the application left behind, so its exchanges can be
  // read after it has ended. If none was started, nothing is printed here.
  for (DWORD pid : app.pids()) {
    for (const fake_exchange& e : app.exchanges(pid)) {
      for (const std::string& path : e.paths()) std::printf("   the application received \"%s\"\n", path.c_str());
    }
  }
  std::string log = read_file(user.log_path());
  std::printf("   log:\n");
  for (const std::string& line : lines_of(log)) {
    // lines_of splits on LF alone, so a blank line of a CRLF log arrives as "\r" and is skipped
    // like an empty one.
    if (!line.empty() && line != "\r") std::printf("   > %s\n", line.c_str());
  }
  std::fflush(stdout);
}


namespace {

void print_text(const char* label, const std::string& text) {
  std::printf("   %s\n", label);
  for (const std::string& line : lines_of(text)) std::printf("   | %s\n", line.c_str());
  std::fflush(stdout);
}

// Prints, as they appear, the events the application received and the orchestrator's log lines.
class progress_printer {
 public:
  // Keeps a reference to the cycle, which must outlive the printer. `start` is a GetTickCount64
  // value from which the printed times are counted.
  progress_printer(const update_cycle& cycle, ULONGLONG start) : cycle_(cycle), start_(start) {}
  // Reads the events and the whole log again at each call and prints only what lies beyond the
  // counts already printed. With 3 events printed and 5 now present, it prints indexes 3 and 4.
  // The times are those of the poll that noticed a line, not of its writing.
  void poll() {
    const std::vector<std::string> events = cycle_.events();
    for (; events_ < events.size(); ++events_) {
      std::printf("   %6llu ms  the application received: %s\n", elapsed(), events[events_].c_str());
    }
    const std::vector<std::string> lines = lines_of(read_file(cycle_.user().log_path()));
    for (; lines_ < lines.size(); ++lines_) {
      std::string line = lines[lines_];
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // A blank line is not printed but still counts in lines_, which must stay an index into the
      // whole log.
      if (!line.empty()) {
        std::printf("   %6llu ms  log> %s\n", elapsed(), line.c_str());
      }
    }
    std::fflush(stdout);
  }

 private:
  unsigned long long elapsed() const { return GetTickCount64() - start_; }
  const update_cycle& cycle_;
  ULONGLONG start_;
  std::size_t events_ = 0, lines_ = 0;
};

// Finds the first running Vortaline.exe whose recorded parent is the given process. Returns 0 when
// there is none yet, or when the snapshot fails, so a caller can simply ask again.
DWORD applier_of(DWORD orchestrator) {
  unique_handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless dwSize is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ParentProcessID == orchestrator && _wcsicmp(entry.szExeFile, L"Vortaline.exe") == 0) {
      return entry.th32ProcessID;
    }
  }
  return 0;
}

// Follows one update while it runs: the wait's condition also prints the progress, and the results
// are read only after the orchestrator's exit code has been asked for.
void show_update_cycle() {
  std::printf("== update from 10.1 to 10.2, asked for by the application and confirmed by the new version\n");
  update_cycle cycle;
  if (!cycle.ready()) {
    std::printf("   could not stage the update: %s\n", cycle.error().c_str());
    return;
  }
  print_text("app\\VERSAO.txt before:", cycle.version_file());
  const ULONGLONG start = GetTickCount64();
  progress_printer progress(cycle, start);
  background_run user_start(cycle.update().exe(), {}, cycle.user().options(120000));
  DWORD orchestrator_code = STILL_ACTIVE;
  wait_until(
      [&] {
        progress.poll();
        if (DWORD pid = cycle.orchestrator_pid()) {
          unique_handle p(OpenProcess(SYNCHRONIZE, FALSE, pid));
          // A process that can no longer be opened counts as ended, like one whose handle is
          // signalled; the zero timeout only asks and does not block. The wait goes on while the
          // outcome record is still empty.
          if (!p || WaitForSingleObject(p.get(), 0) == WAIT_OBJECT_0) return !cycle.record().empty();
        }
        return false;
      },
      180000);
  orchestrator_code = cycle.orchestrator_exit(30000);
  // One more poll prints what was written between the last check inside the wait and the
  // orchestrator's end.
  progress.poll();
  std::printf("   the orchestrator ended with %lu after %llu ms\n", orchestrator_code,
              static_cast<unsigned long long>(GetTickCount64() - start));
  user_start.wait();
  print_text("outcome record:", cycle.record());
  print_text("app\\VERSAO.txt after:", cycle.version_file());
  print_text("confirmation written by the new version:", read_file(cycle.work() + L"\\pendente.txt"));
  std::printf("   the installation holds 10.2 byte for byte: %s; work folder empty: %s\n",
              cycle.holds_new_version() ? "yes" : "NO", cycle.work_folder_empty() ? "yes" : "NO");
  cycle.settle(30000);
}

// Many files, so the swap lasts long enough to be interrupted in its middle.
update_plan many_files_plan() {
  // Adds 400 files with the same names on both sides but different contents, so each is a
  // replacement: for k = 7, app/modulos/m7.jar goes from "modulo antigo 7" to "modulo novo 7".
  update_plan plan = standard_plan();
  for (int k = 0; k < 400; ++k) {
    const std::string name = "app/modulos/m" + std::to_string(k) + ".jar";
    plan.installed[name] = "modulo antigo " + std::to_string(k);
    plan.staged[name] = "modulo novo " + std::to_string(k);
  }
  return plan;
}

void show_interrupted_update() {
  std::printf("== update interrupted in the middle of the swap (the applier is killed), completed at the next start\n");
  update_cycle cycle({}, many_files_plan());
  if (!cycle.ready()) {
    std::printf("   could not stage the update: %s\n", cycle.error().c_str());
    return;
  }
  print_text("app\\VERSAO.txt before:", cycle.version_file());
  const std::wstring journal = cycle.install() / L".atualizacao\\journal";
  background_run user_start(cycle.update().exe(), {}, cycle.user().options(120000));
  DWORD orchestrator = 0, applier = 0;
  bool interrupted = false;
  // Advances in stages, one poll after another: the orchestrator's id, then its child's, then the
  // journal's state. An id once found is kept, so the process list is no longer searched after the
  // applier is known.
  wait_until(
      [&] {
        if (!orchestrator) orchestrator = cycle.orchestrator_pid();
        if (orchestrator && !applier) applier = applier_of(orchestrator);
        // rfind with position 0 matches only at the start of the text. The LF in the pattern
        // requires the complete first line, so a state cut short or with a longer name does not
        // match.
        if (applier && read_file(journal).rfind("ESTADO COMPROMETIDO\n", 0) == 0) {
          unique_handle p(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, applier));
          interrupted = p && TerminateProcess(p.get(), 1);
          // TerminateProcess only requests the end. Waiting for the handle keeps the journal from
          // being read below while the applier may still be running.
          if (p) WaitForSingleObject(p.get(), 5000);
          // Ends the wait even if the kill failed; `interrupted` carries the difference, and there
          // is no second attempt.
          return true;
        }
        return false;
      },
      120000);
  Sleep(1);
  if (!interrupted) {
    std::printf("   the swap could not be caught in its middle this time\n");
    return;
  }
  // The emptiness check guards the [0]. The temporary vector lives until the end of the whole
  // statement, so c_str() stays valid during printf.
  std::printf("   the applier was killed with the journal saying: %s\n",
              lines_of(read_file(journal)).empty() ? "" : lines_of(read_file(journal))[0].c_str());
  std::printf("   the orchestrator ended with %lu\n", cycle.orchestrator_exit(60000));
  user_start.wait();
  print_text("outcome record:", cycle.record());
  std::printf("   the installation is neither version now: old %s, new %s\n",
              cycle.holds_old_version() ? "yes" : "no", cycle.holds_new_version() ? "yes" : "no");
  cycle.settle(30000);

  std::printf("   the user starts Vortaline.exe and answers Yes:\n");
  run_options as_user = cycle.user().options(180000);
  // user_data::options presets IDNO, so the answer has to be replaced before this start for the
  // boxes to get a Yes.
  as_user.answer = IDYES;
  run_result r = run_program(cycle.update().exe(), {}, as_user);
  std::printf("   exit code %lu (the application ran and ended normally)\n", r.exit_code);
  for (const seen_box& box : cycle.boxes()) {
    std::string text = narrow(box.text);
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 5)) {
      text.replace(at, 1, "\n   | ");
    }
    std::printf("   box \"%s\":\n   | %s\n", narrow(box.title).c_str(), text.c_str());
  }
  print_text("app\\VERSAO.txt after:", cycle.version_file());
  const std::vector<std::string> journal_lines = lines_of(read_file(journal));
  // A journal without text yields no lines and is shown as "none"; otherwise its first line, the
  // state, is printed.
  std::printf("   the installation holds 10.2 byte for byte: %s; journal: %s\n", cycle.holds_new_version() ? "yes" : "NO",
              journal_lines.empty() ? "none" : journal_lines[0].c_str());
  cycle.settle(30000);
}

}  // namespace

// Runs the scenarios one after another and returns 0 whatever they print: the results are for
// reading, not for a pass or fail.
int wmain() {
  // Comes before the first start, because the setting must be in the registry by the time a
  // started program crashes.
  quiet_crash_handler();
  show_start("complete installation, opening two documents", "print the application writes to its log\n",
             {L"documento.txt", L"C:\\Fotos\\f\u00E9rias.jpg"});
  show_start("the application ends with code 1 before calling back", "callback never\nend code 1\n", {});

  // Each knob object departs from the defaults in a single field, so each answer can be traced to
  // one cause.
  install_knobs x86, no_jvm, short_jar, binary_args, long_folder;
  x86.javaw = install_knobs::javaw_kind::x86;
  // A folder of 240 characters plus the 22 of \runtime\bin\javaw.exe makes 262, beyond the 260 of
  // MAX_PATH.
  long_folder.folder_length = 240;
  no_jvm.jvm_dll = false;
  // A ZIP's end record alone takes 22 bytes, so 21 bytes cannot hold a complete archive.
  short_jar.jar = small_zip().substr(0, 21);
  // The length is given because a string built from the bare literal would stop at the NUL: six
  // characters of text and the NUL make 7.
  binary_args.args = std::string("-Xmx1g\0", 7);

  // Each test_install here is a temporary that lives until show returns, so no scenario shares an
  // installation with another.
  show("installed in a folder with an accent", test_install({}, L"Vortal\u00EDne"), {});
  show("installed in a folder of 240 characters", test_install(long_folder), {});
  show("javaw.exe built for 32-bit x86", test_install(x86), {});
  show("jvm.dll missing", test_install(no_jvm), {});
  show("Vortaline.jar of 21 bytes", test_install(short_jar), {});
  show("Vortaline.args with a NUL byte", test_install(binary_args), {});
  show("internal command in capital letters", test_install(), {L"--VORTALINE-RECUPERAR"});
  show("applier with port 08", test_install(), {L"--vortaline-aplicar", L"i.txt", L"08", L"0123456789abcdef0123456789abcdef"});
  show_update_cycle();
  show_interrupted_update();
  return 0;
}
