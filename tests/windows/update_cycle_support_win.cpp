/*
 * Drives a whole update through real processes and reads the outcome from what they leave on disk.
 * The constructor writes the script the old application follows and stages the one for the new
 * version; start() then runs the installed program while a background thread answers its message
 * boxes. The orchestrator's pid, the events and the record are read from files, and the installed
 * tree is compared with the old and new ones. Processes and boxes are tied to a cycle by the
 * folder of their executable, so that other programs running at the same time are left alone.
 */
#include "update_cycle_support_win.h"

#include <algorithm>

#include <tlhelp32.h>

#include "common/handle_win.h"

namespace vortaline::testing {
namespace {

// EnumWindows callback; param is the vector to fill. #32770 is the system's dialog class, which
// message boxes share with other dialogs, so the caller still has to check title and text.
// Returning TRUE keeps the enumeration going.
BOOL CALLBACK collect_any_box(HWND window, LPARAM param) {
  wchar_t cls[64] = {};
  GetClassNameW(window, cls, 64);
  if (std::wcscmp(cls, L"#32770") == 0 && IsWindowVisible(window)) {
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
  }
  return TRUE;
}

// Whether process `pid` runs a program of `folder`.
bool runs_program_in(DWORD pid, const std::wstring& folder) {
  unique_handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  // The qualification is needed: inside this unnamed namespace the pid overload hides the one that
  // takes a handle.
  return process && ::vortaline::testing::runs_program_in(process.get(), folder);
}

// Whether the process that owns `window` runs a program of `folder`.
bool shown_by_program_in(HWND window, const std::wstring& folder) {
  // Stays 0 if the window has gone meanwhile; no process can be opened with that id, so the answer
  // is false.
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  return runs_program_in(pid, folder);
}

// The new version's script travels as a staged file, so it reaches the installation with the swap
// and not before.
update_plan with_new_version(update_plan plan, const cycle_script& script) {
  plan.staged["app/fake-app.txt"] = script.new_version;
  return plan;
}

}  // namespace

// Compares the image path with the folder, ignoring case, and requires a backslash right after it.
// For C:\t\Vortaline, C:\t\Vortaline\Vortaline.exe matches but C:\t\Vortaline2\a.exe does not. The
// folder must come without a trailing backslash.
bool runs_program_in(HANDLE process, const std::wstring& folder) {
  wchar_t image[MAX_PATH * 4];
  DWORD size = MAX_PATH * 4;
  if (!QueryFullProcessImageNameW(process, 0, image, &size)) return false;
  const std::wstring path(image, size);
  return path.size() > folder.size() && _wcsnicmp(path.c_str(), folder.c_str(), folder.size()) == 0 &&
         path[folder.size()] == L'\\';
}

// The thread starts inside the initialiser list and uses the other members at once, so thread_
// must stay declared after all of them.
box_answerer::box_answerer(std::wstring install_folder, int answer)
    : folder_(std::move(install_folder)), answer_(answer), thread_([this] { run(); }) {}

// The join must come before the members go, since run() uses them; it can take one 100 ms pause or
// more.
box_answerer::~box_answerer() {
  stop_ = true;
  thread_.join();
}

std::vector<seen_box> box_answerer::seen() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return seen_;
}

void box_answerer::run() {
  while (!stop_) {
    std::vector<HWND> boxes;
    EnumWindows(collect_any_box, reinterpret_cast<LPARAM>(&boxes));
    for (HWND box : boxes) {
      if (std::find(answered_.begin(), answered_.end(), box) != answered_.end()) continue;
      if (!shown_by_program_in(box, folder_)) continue;
      seen_box seen = read_message_box(box);
      // A box still being built may lack its text. It is skipped without being marked as answered,
      // so the next round looks at it again.
      if (seen.title != L"Vortaline" || seen.text.empty()) continue;
      answered_.push_back(box);
      const bool question = std::find(seen.buttons.begin(), seen.buttons.end(), L"Yes") != seen.buttons.end();
      // A box without a Yes button gets OK whatever answer_ says: with IDNO, a plain error box is
      // still closed by IDOK.
      const int press = question ? answer_ : IDOK;
      {
        // Recorded before the button is pressed, so a program that has moved past a box has
        // already left it in seen().
        std::lock_guard<std::mutex> hold(mutex_);
        seen_.push_back(seen);
      }
      // Posted, not sent, so this thread does not wait for the program to handle the click.
      PostMessageW(box, WM_COMMAND, MAKEWPARAM(press, BN_CLICKED), 0);
    }
    Sleep(100);
  }
}

// update_ has to be built first, because the other two take its install folder.
update_cycle::update_cycle(const cycle_script& script, update_plan plan)
    : update_(with_new_version(std::move(plan), script)),
      app_(update_.install().folder()),
      boxes_(update_.install().folder()) {
  // The test's own lines come last, so a lifetime_ms of its own follows the default of 1500.
  app_.script("update " + narrow(update_.staging()) + "\nupdate_work " + narrow(work()) + "\nupdate_versao " +
              update_.plan().versao + "\nupdate_buildid " + std::to_string(update_.plan().buildid) +
              "\nlifetime_ms 1500\n" + script.old_version);
}

std::vector<DWORD> processes_in(const std::wstring& folder) {
  std::vector<DWORD> found;
  unique_handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return found;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (runs_program_in(entry.th32ProcessID, folder)) found.push_back(entry.th32ProcessID);
  }
  return found;
}

// Runs before the members are destroyed, so boxes are still answered during the wait and the
// programs end before their folder is deleted.
update_cycle::~update_cycle() { settle(30000); }

// True only if every program ended by itself. After the timeout the rest are killed and the result
// is false, even when that clears the folder.
bool update_cycle::settle(DWORD timeout_ms) const {
  const std::wstring& folder = install().folder();
  if (wait_until([&] { return processes_in(folder).empty(); }, timeout_ms)) return true;
  for (DWORD pid : processes_in(folder)) {
    unique_handle p(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
    if (p) TerminateProcess(p.get(), 1);
  }
  // TerminateProcess returns before the process is gone, hence the second wait.
  wait_until([&] { return processes_in(folder).empty(); }, 10000);
  return false;
}

run_result update_cycle::start(DWORD timeout_ms) const {
  return run_program(update_.exe(), {}, user_.options(timeout_ms));
}

DWORD update_cycle::orchestrator_pid() const {
  // Text that does not begin with a number gives 0, which callers take as no orchestrator yet.
  return std::strtoul(read_file(work() + L"\\orquestrador.pid").c_str(), nullptr, 10);
}

// Returns 0xFFFFFFFF when no orchestrator could be found or opened, and STILL_ACTIVE (259) when it
// outlived the timeout.
DWORD update_cycle::orchestrator_exit(DWORD timeout_ms) const {
  // The application writes the pid right after starting the orchestrator, which lives at least
  // until the application has answered its hello.
  DWORD pid = 0;
  if (!wait_until([&] { return (pid = orchestrator_pid()) != 0; }, 60000)) return 0xFFFFFFFF;
  unique_handle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return 0xFFFFFFFF;
  if (WaitForSingleObject(process.get(), timeout_ms) != WAIT_OBJECT_0) return STILL_ACTIVE;
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  return code;
}

std::vector<std::string> update_cycle::events() const {
  // Once the status was received, the list is complete only when eventos.fim exists. Otherwise it
  // is read as it stands.
  if (file_exists(work() + L"\\status.recebido")) {
    wait_until([&] { return file_exists(work() + L"\\eventos.fim"); }, 60000);
  }
  return lines_of(read_file(work() + L"\\eventos"));
}

std::string update_cycle::record_field(const std::string& key) const {
  const std::string text = record();
  const std::string start = "\"" + key + "\":";
  std::size_t at = text.find(start);
  if (at == std::string::npos) return "<none>";
  at += start.size();
  if (text[at] == '"') return text.substr(at + 1, text.find('"', at + 1) - at - 1);
  return text.substr(at, text.find_first_of(",}", at) - at);
}

file_tree update_cycle::programs_of(const file_tree& tree) {
  file_tree out;
  for (const auto& [path, bytes] : tree) {
    // rfind from position 0 can match only at the start, so this is a prefix test.
    if (path.rfind("app/", 0) == 0 || path.rfind("drivers/", 0) == 0) out[path] = bytes;
  }
  return out;
}

file_tree update_cycle::files_of(const file_tree& tree) {
  file_tree out;
  for (const auto& [path, bytes] : tree) {
    if (path.back() != '/') out[path] = bytes;
  }
  return out;
}

// Folders are left out on both sides, so an empty one remaining after an undo does not count;
// holds_new_version() compares them too.
bool update_cycle::holds_old_version() const {
  return tree_difference(files_of(old_program_files()), files_of(program_files())).empty();
}

bool update_cycle::holds_new_version() const {
  return tree_difference(new_program_files(), program_files()).empty();
}

file_tree update_cycle::program_files() const { return programs_of(update_.current_tree()); }

bool update_cycle::work_folder_empty() const {
  const file_tree left = read_tree(install() / L".atualizacao");
  return left.empty();
}

bool update_cycle::applications_ended(DWORD timeout_ms) const {
  return wait_until(
      [&] {
        // The pids are read again at each check, so an application started during the wait is
        // waited for as well.
        for (DWORD pid : app_.pids()) {
          if (!file_exists(install() / (L"runtime\\bin\\fake-app-log\\" + std::to_wstring(pid) + L".end"))) return false;
        }
        return true;
      },
      timeout_ms);
}

}  // namespace vortaline::testing
