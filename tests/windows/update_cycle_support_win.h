#pragma once
// A whole update as the user lives it: a real installation of 10.1 with a signed 10.2 staged for
// it, the stand-in application started through the real Vortaline.exe, which stages the update,
// writes the intent and starts the orchestrator; the orchestrator, the applier and the reopened
// program are the real ones. Boxes of any process are answered as the user would.
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_app_support_win.h"
#include "staged_update_win.h"
#include "support_win.h"

namespace vortaline::testing {

// Answers every box titled "Vortaline" that a program of the install folder shows, whichever
// process started it, with `answer` on questions and OK on the others, and keeps what it saw,
// until it goes. Boxes of other installations (other tests running meanwhile) are left alone.
class box_answerer {
 public:
  explicit box_answerer(std::wstring install_folder, int answer = IDYES);
  ~box_answerer();
  box_answerer(const box_answerer&) = delete;
  box_answerer& operator=(const box_answerer&) = delete;
  std::vector<seen_box> seen() const;

 private:
  void run();
  std::wstring folder_;
  int answer_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<seen_box> seen_;
  std::vector<HWND> answered_;
  std::thread thread_;
};

// Every process whose program lies in `folder`.
std::vector<DWORD> processes_in(const std::wstring& folder);

// Whether `process` (opened with at least PROCESS_QUERY_LIMITED_INFORMATION) runs a program of
// `folder`. Wine hands a process id out again as soon as its process has ended, so a process
// found by id is checked this way, after it is opened, before anything is done to it.
bool runs_program_in(HANDLE process, const std::wstring& folder);

// The desktop application's behaviour for one cycle: the old version's script (runtime\bin) and
// the new version's (app\fake-app.txt, shipped inside the update).
struct cycle_script {
  std::string old_version = "";               // extra lines for 10.1
  std::string new_version = "confirm yes\n";  // what 10.2 does once reopened
};

class update_cycle {
 public:
  explicit update_cycle(const cycle_script& script = {}, update_plan plan = standard_plan());
  // Ends whatever still runs from the installation (see settle).
  ~update_cycle();
  bool ready() const { return update_.ready(); }
  const std::string& error() const { return update_.error(); }

  staged_update& update() { return update_; }
  const test_install& install() const { return update_.install(); }
  fake_app& app() { return app_; }
  // The boxes the programs of this installation showed (questions answered Yes).
  std::vector<seen_box> boxes() const { return boxes_.seen(); }
  const user_data& user() const { return user_; }
  std::wstring work() const { return user_.path() + L"\\Vortaline\\atualizacao"; }

  // The user starts the program; returns when the launcher has ended (the old application closed
  // at PRONTO-PARA-TROCAR, or never started an update).
  run_result start(DWORD timeout_ms = 120000) const;

  // The orchestrator the application started: waits for it to end and returns its exit code
  // (259 when it did not end in time, 0xFFFFFFFF when it was never seen).
  DWORD orchestrator_exit(DWORD timeout_ms = 300000) const;
  DWORD orchestrator_pid() const;

  // The events the application received. The orchestrator may end before the application has
  // written the last one down: once it was accepted, this waits (up to 60 s) for the application to
  // mark the exchange over ("eventos.fim").
  std::vector<std::string> events() const;
  std::string record() const { return read_file(work() + L"\\resultado.json"); }
  std::string record_field(const std::string& key) const;

  // The install folder's app\ and drivers\ trees (what an update may change), and whether the
  // work folder is gone or empty.
  file_tree program_files() const;
  file_tree old_program_files() const { return programs_of(update_.old_tree()); }
  file_tree new_program_files() const { return programs_of(update_.new_tree()); }
  bool work_folder_empty() const;
  std::string version_file() const { return read_file(install() / L"app\\VERSAO.txt"); }

  // Every stand-in application of this installation has ended (the reopened ones run briefly).
  bool applications_ended(DWORD timeout_ms = 60000) const;
  // Waits up to `timeout_ms` until no program of the installation runs (launchers, applications,
  // the orchestrator, the applier); then ends those still running. True when none had to be ended.
  bool settle(DWORD timeout_ms) const;

  // How many stand-in applications have started so far.
  std::size_t applications_started() const { return app_.pids().size(); }

  static file_tree programs_of(const file_tree& tree);
  // Without the folder entries: an undo puts every file back but leaves the folders the update
  // had created, empty.
  static file_tree files_of(const file_tree& tree);
  // Whether the program files are exactly the old version's (files) or exactly the new one's.
  bool holds_old_version() const;
  bool holds_new_version() const;

 private:
  staged_update update_;
  fake_app app_;
  user_data user_;
  box_answerer boxes_;
};

}  // namespace vortaline::testing
