#include <winsock2.h>
#include <windows.h>

#include <optional>
#include <string>

#include "common/exit_codes.h"
#include "common/fixed_text.h"
#include "common/handle_win.h"
#include "common/message_box.h"
#include "common/system_directory_win.h"
#include "common/winsock_win.h"
#include "installation/install_layout.h"
#include "launcher/collect_files_win.h"
#include "launcher/coordination.h"
#include "launcher/install_files_win.h"
#include "launcher/instances_win.h"
#include "launcher/launch_win.h"
#include "launcher/messages.h"
#include "launcher/start_application_win.h"

namespace vortaline::launcher {
namespace {

std::wstring program_path(const program_location& where, std::u16string_view relative) {
  return std::wstring(as_wide(where.join(relative).c_str()));
}

bool runtime_present(const program_location& where) {
  // Only javaw.exe is checked as an x64 image; java.exe and jvm.dll need only exist.
  return is_x64_image(program_path(where, installation::runtime_javaw)) &&
         exists_as_file(program_path(where, u"\\runtime\\bin\\java.exe")) &&
         exists_as_file(program_path(where, u"\\runtime\\bin\\server\\jvm.dll"));
}

bool application_files_present(const program_location& where) {
  return looks_like_zip(program_path(where, u"\\app\\Vortaline.jar")) &&
         is_plain_text_file(program_path(where, u"\\app\\Vortaline.args"));
}

void enter_install_folder(const program_location& where) {
  // A process holds its current folder open, so staying in the folder it was started from would
  // keep that folder from being deleted while the launcher runs.
  if (!SetCurrentDirectoryW(program_path(where, u"").c_str())) use_system_directory();
}

// "Local\" names belong to one Windows session, so launchers in different sessions do not wait for
// each other. This agrees with the scan, which skips processes of other sessions.
constexpr wchar_t session_mutex_name[] = L"Local\\Vortaline.Abertura";

class windows_coordination final : public coordination_system {
 public:
  explicit windows_coordination(const std::u16string& install_folder) : install_folder_(install_folder) {}
  instance_scan scan_instances() override { return launcher::scan_instances(install_folder_); }
  reply_kind hand_off(const instance_entry& entry, const file_batch& batch) override {
    // The launcher:: qualifier is needed: without it this call would find the member itself and
    // recurse without end.
    return launcher::hand_off(entry, batch);
  }

 private:
  // A reference, so the string must outlive this object; coordinate() creates one just for a
  // single call.
  const std::u16string& install_folder_;
};

// The launch mode's effects. The mutex handle stays open for the whole run (so that a launcher
// with other rights is told apart while the application it started runs); ownership ends with
// release_mutex.
class windows_launch final : public launch_system {
 public:
  explicit windows_launch(const program_location& where) : where_(where) {}

  mutex_creation create_mutex(std::uint32_t& error) override {
    // FALSE creates the mutex without taking it; ownership comes only from wait_mutex. If the name
    // already exists, the call opens that mutex and this also counts as created.
    mutex_.reset(CreateMutexW(nullptr, FALSE, session_mutex_name));
    if (mutex_) return mutex_creation::created;
    error = GetLastError();
    return error == ERROR_ACCESS_DENIED ? mutex_creation::access_denied : mutex_creation::failed;
  }
  mutex_wait wait_mutex(std::uint32_t ms, std::uint32_t& error) override {
    switch (WaitForSingleObject(mutex_.get(), ms)) {
      case WAIT_OBJECT_0: owned_ = true; return mutex_wait::acquired;
      // An abandoned mutex, whose owner ended without releasing it, still passes to this thread
      // and so must be released like any other.
      case WAIT_ABANDONED: owned_ = true; return mutex_wait::abandoned;
      case WAIT_TIMEOUT: return mutex_wait::timed_out;
      default: error = GetLastError(); return mutex_wait::failed;
    }
  }
  void release_mutex() override {
    // Repeated calls, or a call without ownership, do nothing. Windows lets only the owning thread
    // release a mutex, so wait and release must happen on the same thread.
    if (owned_) ReleaseMutex(mutex_.get());
    owned_ = false;
  }
  bool start_networking() override {
    // The session is kept in the member so that networking stays started after this call, for the
    // hand-off and the callback socket.
    winsock_.emplace();
    return winsock_->started();
  }
  coordination_outcome coordinate(const file_batch& batch) override {
    windows_coordination system(where_.install_folder);
    return coordinate_start(system, batch);
  }
  std::uint32_t start_application(const file_batch& batch) override {
    // Passes itself along so that start_application can release the mutex when its start has
    // failed or its callback wait is over.
    return launcher::start_application(where_.install_folder, batch, *this);
  }
  void show(std::u16string_view text, box_icon icon) override { show_message(text, icon); }

 private:
  const program_location& where_;
  unique_handle mutex_;
  bool owned_ = false;
  std::optional<winsock_session> winsock_;
};

}  // namespace

std::uint32_t run_launch_mode(const program_location& where) {
  // Before any file is looked at: past the limit Windows would report the runtime missing.
  if (!installation::fits_launch_limit(where.install_folder)) {
    char16_t text[messages::folder_too_long_buffer];
    format_u16(text, messages::folder_too_long_buffer, messages::folder_too_long,
               static_cast<unsigned>(where.install_folder.size()),
               static_cast<unsigned>(installation::launch_folder_units_max()), where.install_folder);
    show_message(text);
    return exit_bad_install_folder;
  }
  if (!runtime_present(where)) {
    show_message(messages::runtime_missing);
    return exit_runtime_missing;
  }
  if (!application_files_present(where)) {
    show_message(messages::app_files_incomplete);
    return exit_app_files_invalid;
  }
  file_batch batch = collect_files();  // relative paths resolve against the folder we were started in
  enter_install_folder(where);
  windows_launch system(where);
  return run_single_instance(system, batch);
}

}  // namespace vortaline::launcher
