#pragma once
// Support for the Windows tests, which run under Wine: temporary folders, test installations,
// and running a real executable while reading and answering the message boxes it shows.
// Written by concern: support_files_win.cpp (files, folders, test installations),
// support_boxes_win.cpp (message boxes), support_runs_win.cpp (running programs, the lock holder)
// and support_host_win.cpp (the Wine host: Unix paths, host programs, Unix folder links).
#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vortaline::testing {

// The folder that holds the running test executable (and the programs under test beside it).
std::wstring bin_folder();

// A new empty folder under the Windows temporary folder, removed with everything in it.
class temp_folder {
 public:
  explicit temp_folder(const std::wstring& name_hint = L"vt");
  // The same under `parent` instead of the temporary folder.
  temp_folder(const std::wstring& name_hint, const std::wstring& parent);
  ~temp_folder();
  temp_folder(const temp_folder&) = delete;
  temp_folder& operator=(const temp_folder&) = delete;
  const std::wstring& path() const { return path_; }
  std::wstring operator/(const std::wstring& relative) const { return path_ + L"\\" + relative; }

 private:
  std::wstring path_;
};

void delete_tree(const std::wstring& path);
bool write_file(const std::wstring& path, const std::string& bytes);  // creates missing parent folders
std::string read_file(const std::wstring& path);
bool file_exists(const std::wstring& path);

// The bytes of a small valid ZIP archive with one stored file.
std::string small_zip();
// The CRC-32 of ZIP and PNG.
std::uint32_t crc32(const std::string& bytes);

// A test installation: runtime\bin\javaw.exe, java.exe, server\jvm.dll, app\Vortaline.jar,
// app\Vortaline.args and Vortaline.exe, under `parent` joined with `folder_name`.
// Each knob breaks one piece before the folder is written.
struct install_knobs {
  enum class javaw_kind { x64, x86, missing, not_an_image } javaw = javaw_kind::x64;
  bool java_exe = true;
  bool jvm_dll = true;
  std::string jar;   // empty: a small valid ZIP
  bool jar_present = true;
  std::string args = "-Xmx512m\r\n";
  bool args_present = true;
  std::wstring parent;  // folder that receives the installation's own temporary folder; empty: the temporary folder
  // When not 0, the install folder is nested below the named one to exactly this many units.
  std::size_t folder_length = 0;
};

class test_install {
 public:
  explicit test_install(const install_knobs& knobs = {}, const std::wstring& folder_name = L"Vortaline");
  const std::wstring& folder() const { return folder_; }
  std::wstring exe() const { return folder_ + L"\\Vortaline.exe"; }
  std::wstring operator/(const std::wstring& relative) const { return folder_ + L"\\" + relative; }

 private:
  temp_folder root_;
  std::wstring folder_;
};

// A message box shown by the program under test, as the user sees it.
struct seen_box {
  std::wstring title;
  std::wstring text;
  enum class icon_kind { none, error, warning, information } icon = icon_kind::none;
  std::vector<std::wstring> buttons;  // captions without the '&' accelerators: "OK", "Yes", "No"
};

struct run_result {
  DWORD exit_code = 0;
  bool timed_out = false;
  bool started = false;
  DWORD start_error = 0;  // GetLastError of a start that failed
  std::vector<seen_box> boxes;
};

struct run_options {
  int answer = IDOK;                              // button pressed on each box (IDOK, IDYES, IDNO)
  DWORD timeout_ms = 60000;                       // the process is killed after this
  std::map<std::wstring, std::wstring> env;       // variables set (or, with an empty value, removed)
  std::wstring current_folder;                    // empty: inherited
};

// Answers with `answer` each box titled "Vortaline" that process `pid` shows now and that is not
// in `answered` (which receives it); returns the boxes answered.
std::vector<seen_box> answer_boxes(DWORD pid, int answer, std::vector<HWND>& answered);
// Reads a box's title, text, icon and buttons as the user sees them.
seen_box read_message_box(HWND box);

// Starts `exe` with `args` (quoted for the child), answers every box titled "Vortaline" that
// the process shows, and returns its exit code and the boxes.
run_result run_program(const std::wstring& exe, const std::vector<std::wstring>& args, const run_options& options = {});

// The same, with the command line after the program name given verbatim.
run_result run_command_line(const std::wstring& exe, const std::wstring& tail, const run_options& options = {});

// tests/fakes/lock_holder.exe holding something until this object goes or kill() is called:
// mode "lock" takes the update lock of the install folder `target`, mode "open" keeps the file
// `target` open sharing reading only. answer() is what the helper reported once it held it.
class held_by_other_process {
 public:
  // `hold_ms`: how long the holder keeps it (0: until killed).
  held_by_other_process(const std::wstring& mode, const std::wstring& target, const temp_folder& scratch,
                        DWORD hold_ms = 0);
  ~held_by_other_process() { kill(); }
  held_by_other_process(const held_by_other_process&) = delete;
  held_by_other_process& operator=(const held_by_other_process&) = delete;
  const std::string& answer() const { return answer_; }
  void kill();
  // Whether the holder let go of its own accord (its hold time ran out).
  bool ended() const { return process_ && WaitForSingleObject(process_, 0) == WAIT_OBJECT_0; }

 private:
  HANDLE process_ = nullptr;
  std::string answer_;
};

// A Unix symbolic link `link` to the folder `target`, made by the host's own `ln` and removed
// (the link only) when this object goes. This Wine cannot make a Windows link, but it shows a
// Unix link to a folder as a folder reparse point and resolves it in final paths, as Windows
// does a junction. made() is false when the link did not appear.
class unix_folder_link {
 public:
  unix_folder_link(const std::wstring& target, const std::wstring& link);
  ~unix_folder_link();
  unix_folder_link(const unix_folder_link&) = delete;
  unix_folder_link& operator=(const unix_folder_link&) = delete;
  bool made() const { return made_; }

 private:
  std::wstring link_;
  std::string unix_link_;
  bool made_ = false;
};

std::string narrow(const std::wstring& text);  // UTF-8, for assertion messages

// The Unix path of a Windows path, through the conversion this Wine exports; empty if none.
std::string unix_path_of(const std::wstring& path);
// Starts a host program (a Unix executable, e.g. L"Z:\\bin\\sh") with a command line. This Wine
// does not report when a host process ends, so the caller waits for its effect instead.
void run_host(const std::wstring& program, std::wstring line);

// run_program on a thread of its own, for tests that keep one program running while they
// start others. The result is read with wait(), which the destructor also does.
class background_run {
 public:
  background_run(const std::wstring& exe, const std::vector<std::wstring>& args, const run_options& options = {});
  ~background_run();
  background_run(const background_run&) = delete;
  background_run& operator=(const background_run&) = delete;
  bool finished() const;
  run_result wait();

 private:
  struct state;
  std::unique_ptr<state> state_;
};

// A program started without waiting, killed at destruction if it still runs.
class running_program {
 public:
  running_program(const std::wstring& exe, const std::vector<std::wstring>& args, const run_options& options = {});
  ~running_program();
  running_program(const running_program&) = delete;
  running_program& operator=(const running_program&) = delete;
  bool started() const { return process_ != nullptr; }
  DWORD pid() const { return pid_; }
  bool wait(DWORD ms);  // true when it ended in time

 private:
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
};

// Waits up to `ms` for a condition checked every 50 ms.
template <typename Condition>
bool wait_until(Condition condition, DWORD ms) {
  ULONGLONG deadline = GetTickCount64() + ms;
  for (;;) {
    if (condition()) return true;
    if (GetTickCount64() >= deadline) return false;
    Sleep(50);
  }
}

}  // namespace vortaline::testing
