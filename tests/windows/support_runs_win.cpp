// Test support: running the programs under test, answering their boxes, in the background, or
// holding a lock from another process.
#include "support_win.h"

#include <atomic>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "common/command_line.h"
#include "common/handle_win.h"
#include "../fakes/process_start_win.h"

namespace vortaline::testing {
namespace {

// Starts from this process's own variables and lays `changes` over them, so a child inherits
// whatever the test doesn't mention. The map compares names without case, as Windows does: a
// change to "PATH" lands on an inherited "Path" instead of adding a second entry.
std::vector<wchar_t> environment_with(const std::map<std::wstring, std::wstring>& changes) {
  std::map<std::wstring, std::wstring, bool (*)(const std::wstring&, const std::wstring&)> vars(
      [](const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) < 0; });
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* p = block; p && *p; p += std::wcslen(p) + 1) {
    std::wstring entry(p);
    // The search skips the first character because Windows keeps per-drive folders in entries
    // whose names begin with '='. "=C:=C:\work" splits at index 3 into "=C:" and "C:\work".
    std::size_t eq = entry.find(L'=', 1);
    if (eq == std::wstring::npos) continue;
    vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  if (block) FreeEnvironmentStringsW(block);
  for (const auto& [name, value] : changes) {
    if (value.empty()) vars.erase(name);
    else vars[name] = value;
  }
  std::vector<wchar_t> out;
  for (const auto& [name, value] : vars) {
    std::wstring entry = name + L"=" + value;
    out.insert(out.end(), entry.begin(), entry.end());
    out.push_back(0);
  }
  // The block ends with an empty string after the last entry's own zero. With no variables left
  // there is no such zero, so two are written here.
  out.push_back(0);
  out.push_back(0);
  return out;
}

}  // namespace

run_result run_command_line(const std::wstring& exe, const std::wstring& tail, const run_options& options) {
  run_result result;
  std::vector<char16_t> quoted(quoted_argument_capacity);
  std::size_t n = quote_argument(std::u16string_view(reinterpret_cast<const char16_t*>(exe.c_str())), quoted.data());
  std::wstring line(reinterpret_cast<const wchar_t*>(quoted.data()), n);
  if (!tail.empty()) line += L" " + tail;

  std::vector<wchar_t> environment = environment_with(options.env);
  PROCESS_INFORMATION info{};
  if (!start_process_retrying(exe.c_str(), line.data(), CREATE_UNICODE_ENVIRONMENT, environment.data(),
                              options.current_folder.empty() ? nullptr : options.current_folder.c_str(), info)) {
    result.start_error = GetLastError();
    return result;
  }
  result.started = true;
  unique_handle process(info.hProcess);
  unique_handle thread(info.hThread);

  // Kept across the rounds of the loop, so a box still on screen at the next look is neither
  // answered nor recorded twice.
  std::vector<HWND> answered;
  ULONGLONG deadline = GetTickCount64() + options.timeout_ms;
  for (;;) {
    // The short wait is also the polling interval for boxes: a program blocked in a message box
    // can't end until this loop answers it, so one long wait would run into the timeout.
    DWORD wait = WaitForSingleObject(process.get(), 100);
    if (wait == WAIT_OBJECT_0) break;
    if (GetTickCount64() >= deadline) {
      TerminateProcess(process.get(), 0xDEAD);
      // TerminateProcess only requests the end; without this wait the exit code read below could
      // still be STILL_ACTIVE.
      WaitForSingleObject(process.get(), 10000);
      result.timed_out = true;
      break;
    }
    std::vector<seen_box> seen = answer_boxes(info.dwProcessId, options.answer, answered);
    result.boxes.insert(result.boxes.end(), seen.begin(), seen.end());
  }
  GetExitCodeProcess(process.get(), &result.exit_code);
  return result;
}

// Returns once the helper has reported through its ready file, has ended, or about 30 seconds (600
// waits of 50 ms) have passed. After a failed start `process_` stays null and `answer_` empty.
held_by_other_process::held_by_other_process(const std::wstring& mode, const std::wstring& target,
                                             const temp_folder& scratch, DWORD hold_ms) {
  static unsigned counter = 0;
  // The counter gives each holder its own file, so several can share one scratch folder without
  // reading an earlier holder's report.
  const std::wstring ready = scratch / (L"ready-" + std::to_wstring(++counter));
  std::wstring line = L"lock_holder \"" + mode + L"\" \"" + target + L"\" \"" + ready + L"\"";
  if (hold_ms != 0) line += L" " + std::to_wstring(hold_ms);
  PROCESS_INFORMATION info{};
  const std::wstring exe = bin_folder() + L"\\lock_holder.exe";
  if (!start_process_retrying(exe.c_str(), line.data(), 0, nullptr, nullptr, info)) return;
  process_ = info.hProcess;
  CloseHandle(info.hThread);
  // The ready file is complete once it holds something.
  for (int k = 0; k < 600 && (answer_ = read_file(ready)).empty(); ++k) {
    if (WaitForSingleObject(process_, 50) == WAIT_OBJECT_0) break;
  }
}

// Waits for the process to end, up to 10 seconds, so that what it held is released before the
// caller goes on. Clearing `process_` makes the destructor's later call harmless.
void held_by_other_process::kill() {
  if (!process_) return;
  TerminateProcess(process_, 1);
  WaitForSingleObject(process_, 10000);
  CloseHandle(process_);
  process_ = nullptr;
}

// Only the arguments are joined here; run_command_line puts the quoted program name in front.
run_result run_program(const std::wstring& exe, const std::vector<std::wstring>& args, const run_options& options) {
  std::vector<char16_t> line(command_line_capacity);
  std::size_t length = 0;
  for (const std::wstring& arg : args) {
    append_argument(line.data(), length, std::u16string_view(reinterpret_cast<const char16_t*>(arg.c_str()), arg.size()));
  }
  return run_command_line(exe, std::wstring(reinterpret_cast<const wchar_t*>(line.data()), length), options);
}

struct background_run::state {
  run_result result;
  // Polled by finished() from the test's thread while the worker runs; `result` has no such
  // protection and is read only after the join.
  std::atomic<bool> done{false};
  std::thread thread;
};

background_run::background_run(const std::wstring& exe, const std::vector<std::wstring>& args,
                               const run_options& options)
    : state_(std::make_unique<state>()) {
  state* s = state_.get();
  // The strings and options are captured by copy because the caller's may be gone before the
  // thread uses them. The bare pointer stays valid because the destructor joins before `state_` is
  // freed.
  s->thread = std::thread([s, exe, args, options] {
    s->result = run_program(exe, args, options);
    s->done = true;
  });
}

background_run::~background_run() { wait(); }

bool background_run::finished() const { return state_->done; }

// The joinable check allows repeated calls, including the destructor's after an explicit one.
run_result background_run::wait() {
  if (state_->thread.joinable()) state_->thread.join();
  return state_->result;
}

// Unlike run_program, nothing here answers boxes or applies `timeout_ms`; only the environment and
// current folder of `options` count.
running_program::running_program(const std::wstring& exe, const std::vector<std::wstring>& args,
                                 const run_options& options) {
  std::vector<char16_t> line(command_line_capacity);
  std::size_t length = 0;
  append_argument(line.data(), length, std::u16string_view(reinterpret_cast<const char16_t*>(exe.c_str()), exe.size()));
  for (const std::wstring& arg : args) {
    append_argument(line.data(), length, std::u16string_view(reinterpret_cast<const char16_t*>(arg.c_str()), arg.size()));
  }
  std::vector<wchar_t> environment = environment_with(options.env);
  PROCESS_INFORMATION info{};
  if (!start_process_retrying(exe.c_str(), reinterpret_cast<wchar_t*>(line.data()), CREATE_UNICODE_ENVIRONMENT,
                              environment.data(),
                              options.current_folder.empty() ? nullptr : options.current_folder.c_str(), info)) {
    return;
  }
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  pid_ = info.dwProcessId;
}

running_program::~running_program() {
  if (!process_) return;
  if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_, 0xDEAD);
    WaitForSingleObject(process_, 10000);
  }
  CloseHandle(process_);
}

// False as well when the program never started; 0 ms just polls.
bool running_program::wait(DWORD ms) { return process_ && WaitForSingleObject(process_, ms) == WAIT_OBJECT_0; }

}  // namespace vortaline::testing
