// Reading the confirmation file from disk, reopening the program and watching for both.
#include "updater/reopening_win.h"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "common/command_line.h"
#include "common/loopback_win.h"
#include "common/system_clock_win.h"
#include "installation/process_start_win.h"
#include "updater/file_io_win.h"
#include "updater/reopening.h"
#include "updater/user_path_win.h"

namespace vortaline::updater {
namespace {

// Starts the program again after an update and supplies the Windows side of the wait for its
// confirmation. The await_confirmation overload here puts a windows_reopening and a system_clock
// on its stack and hands both to the portable loop. That loop arms the folder watch, reopens the
// program, then repeats the file check, the process check and the wait until there is a verdict,
// and closes at the end. The watch and the process handle are the state those calls share; the
// file check opens the file afresh each time.
std::uint64_t filetime_value(const FILETIME& time) {
  // Widened before the shift, since shifting a 32-bit value by 32 is undefined; high 1 and low 5
  // give 4294967301.
  return (std::uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

class windows_reopening final : public reopening_system {
 public:
  windows_reopening(const std::u16string& install_folder, const std::u16string& program, log_sink& log)
      : install_folder_(install_folder), program_(program), log_(log) {}

  std::uint64_t system_time() override {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return filetime_value(now);
  }
  bool watch_folder(std::u16string_view folder) override {
    watch_.reset(FindFirstChangeNotificationW(w(std::u16string(folder)), FALSE,
                                              FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE |
                                                  FILE_NOTIFY_CHANGE_LAST_WRITE));
    return watch_.valid();
  }
  bool reopen() override {
    process_ = reopen_application(install_folder_, program_, log_);
    return process_.valid();
  }
  bool confirmation_present(std::u16string_view path, const intent& order, std::uint64_t wait_started) override {
    return check_confirmation_file(path, order, wait_started);
  }
  bool program_ended(std::uint32_t& exit_code) override {
    // A zero timeout only polls. If the code cannot be read, `exit_code` keeps the caller's value;
    // the loop starts it at 0, which leads to prazo and not to an undo.
    if (WaitForSingleObject(process_.get(), 0) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    if (GetExitCodeProcess(process_.get(), &code)) exit_code = code;
    return true;
  }
  wait_result wait(std::uint64_t ms) override {
    // The process comes first because the lowest signaled index is the one reported. Without a
    // watch the count is 1 and the second slot is not looked at.
    const HANDLE handles[2] = {process_.get(), watch_.get()};
    const DWORD count = watch_.valid() ? 2 : 1;
    // INFINITE is the largest DWORD, so a longer wait is cut to one below it and still ends; 90000
    // passes unchanged.
    const DWORD timeout = ms >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(ms);
    const DWORD result = WaitForMultipleObjects(count, handles, FALSE, timeout);
    if (result == WAIT_FAILED) return wait_result::failed;
    if (result == WAIT_OBJECT_0 + 1) {
      // Without re-arming, the handle stays signaled and each later wait would return at once. It
      // happens before the loop reads the file again, so a write during that read wakes the next
      // wait.
      FindNextChangeNotification(watch_.get());
      return wait_result::folder_changed;
    }
    return wait_result::other;
  }
  void close() override {
    watch_.reset();
    process_.reset();
  }

 private:
  // References, not copies: both strings and the log must outlive this object.
  const std::u16string& install_folder_;
  const std::u16string& program_;
  log_sink& log_;
  change_notification watch_;
  unique_handle process_;
};

}  // namespace

bool check_confirmation_file(std::u16string_view path, const intent& order, std::uint64_t wait_started) {
  char expected[confirmation_text_capacity];
  const std::size_t expected_length = build_confirmation_text(order, expected);
  if (expected_length == 0) return false;
  // The confirmation is the user's file: read by its settled path, the last step not followed.
  const std::u16string name = settled_user_file(std::u16string(path));
  if (name.empty()) return false;
  unique_handle file(CreateFileW(w(name), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | user_path_flags, nullptr));
  if (!file || !is_single_plain_file(file.get())) return false;
  char bytes[confirmation_read_limit];
  std::size_t total = 0;
  // One read may return less than asked, so it repeats until end of file or a full buffer. The
  // expected text is at most 159 bytes and the buffer 256, so a longer file always shows extra
  // bytes and fails the comparison.
  while (total < sizeof bytes) {
    DWORD got = 0;
    if (!ReadFile(file.get(), bytes + total, static_cast<DWORD>(sizeof bytes - total), &got, nullptr)) return false;
    if (got == 0) break;
    total += got;
  }
  FILETIME written{};
  if (!GetFileTime(file.get(), nullptr, nullptr, &written)) return false;
  return confirmation_matches(std::string_view(expected, expected_length), std::string_view(bytes, total),
                              filetime_value(written), wait_started);
}

unique_handle reopen_application(const std::u16string& install_folder, const std::u16string& program, log_sink& log) {
  // The program path alone: a quoted argument always fits these 32,768 units with its NUL.
  std::vector<char16_t> line(quoted_argument_capacity);
  std::size_t length = 0;
  // Logged as it stands when the path cannot be quoted and no start is attempted.
  DWORD error = ERROR_BAD_LENGTH;
  if (append_argument(line.data(), length, program)) {
    installation::process_options options;
    options.folder = install_folder;
    installation::started_process started =
        installation::start_process(program, std::u16string(line.data(), length), options);
    if (started.process) return std::move(started.process);
    error = started.error;
  }
  char text[64];
  int n = std::snprintf(text, sizeof text, "reabertura falhou (%lu)\r\n", static_cast<unsigned long>(error));
  // The longest text, with a ten-digit code, is 32 characters, so `n` stays below the 64 of the
  // buffer.
  if (n > 0) log.write(std::string_view(text, static_cast<std::size_t>(n)));
  return unique_handle();
}

bool reopen_without_waiting(const std::u16string& install_folder, const std::u16string& program, log_sink& log) {
  return reopen_application(install_folder, program, log).valid();
}

confirmation_wait await_confirmation(const std::u16string& install_folder, const std::u16string& program,
                                     std::u16string_view confirmation_path, const intent& order, log_sink& log) {
  windows_reopening system(install_folder, program, log);
  system_clock clock;
  return await_confirmation(system, clock, confirmation_path, order, log);
}

}  // namespace vortaline::updater
