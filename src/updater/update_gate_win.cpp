// The gate's effects on the real install folder: the journal's state, the lock test, the
// location class, the boxes, and recovery mode started and waited for.
#include <windows.h>

#include "common/handle_win.h"
#include "installation/program_log_win.h"
#include "updater/child_process_win.h"
#include "updater/install_location_win.h"
#include "updater/update_gate.h"
#include "updater/work_folder_win.h"

namespace vortaline::updater {
namespace {

class windows_gate final : public gate_system {
 public:
  explicit windows_gate(const program_location& where) : where_(where), paths_(make_update_paths(where.install_folder)) {}

  journal_state read_journal_state() override {
    note_stray_work_item();
    const journal_state state = updater::read_journal_state(paths_.install_folder);
    if (state != journal_state::unreadable) return state;
    if (is_damaged_preparation(paths_)) {
      note(gate_log_lines::damaged_preparation);
      return journal_state::preparado;
    }
    if (is_damaged_application(paths_)) {
      note(gate_log_lines::damaged_application);
      return journal_state::aplicado;
    }
    return state;
  }

  // The lock file is opened delete-on-close by its holder and exists only while it runs, so an
  // open that collides with the holder's is the only sign of one; the gate never takes the lock.
  bool update_lock_held() override {
    unique_handle lock(
        CreateFileW(w(paths_.lock_file), GENERIC_READ, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (lock) return false;
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
  }

  // Settled first, as the internal modes settle their folder: a program started through a link
  // (into Program Files, say) is in no folder the gate may ask elevation for, since the link can
  // be re-pointed before the prompt is answered.
  install_location classify_location() override {
    if (settled_install_folder(where_.module_path).empty()) return install_location::unprotected;
    return classify_install_location(paths_.install_folder);
  }
  void show(std::u16string_view text, box_icon icon) override { show_message(text, icon); }
  bool ask(std::u16string_view text) override { return ask_question(text, box_icon::warning); }

  std::uint32_t start_recovery(std::u16string_view arguments, bool elevated) override {
    const std::u16string text(arguments);
    child_process child = elevated ? start_elevated(where_.module_path, text) : start_unelevated(where_.module_path, text);
    if (!child.process) return child.error != 0 ? child.error : ERROR_INVALID_HANDLE;
    recovery_ = std::move(child.process);
    return 0;
  }

  std::uint32_t wait_recovery(std::uint32_t ms) override {
    const DWORD code = wait_exit_code(recovery_.get(), ms);
    recovery_.reset();
    return code;
  }

 private:
  // What stands in the place of the work folder or of its journal is told in the log: the gate
  // lets the start go on and leaves it for the next update to remove.
  void note_stray_work_item() {
    const stray_work_item stray = find_stray_work_item(paths_);
    if (stray == stray_work_item::none) return;
    note(stray == stray_work_item::work_folder_is_file ? gate_log_lines::work_folder_is_file
                                                       : gate_log_lines::journal_is_folder);
  }
  void log_line(const char* line) override { note(line); }
  static void note(const char* line) {
    installation::program_log log = installation::log_open();
    log_write(log, "%s", line);
    installation::log_close(log);
  }

  const program_location& where_;
  update_paths paths_;
  unique_handle recovery_;
};

}  // namespace

std::uint32_t run_update_gate(const program_location& where) {
  windows_gate system(where);
  return run_gate(system);
}

}  // namespace vortaline::updater
