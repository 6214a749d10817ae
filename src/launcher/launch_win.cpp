#include <windows.h>

#include <string>

#include "common/exit_codes.h"
#include "common/handle_win.h"
#include "common/message_box.h"
#include "common/system_directory_win.h"
#include "launcher/entry_win.h"
#include "launcher/install_files_win.h"
#include "launcher/messages.h"
#include "updater/updater.h"

namespace vortaline::launcher {
namespace {

std::wstring program_path(const program_location& where, std::u16string_view relative) {
  return std::wstring(as_wide(where.join(relative).c_str()));
}

bool runtime_present(const program_location& where) {
  return is_x64_image(program_path(where, u"\\runtime\\bin\\javaw.exe")) &&
         exists_as_file(program_path(where, u"\\runtime\\bin\\java.exe")) &&
         exists_as_file(program_path(where, u"\\runtime\\bin\\server\\jvm.dll"));
}

bool application_files_present(const program_location& where) {
  return looks_like_zip(program_path(where, u"\\app\\Vortaline.jar")) &&
         is_plain_text_file(program_path(where, u"\\app\\Vortaline.args"));
}

void enter_install_folder(const program_location& where) {
  if (!SetCurrentDirectoryW(program_path(where, u"").c_str())) use_system_directory();
}

// Single-instance coordination, hand-off and the application's start are not built yet:
// a start whose checks all passed ends here with success.
std::uint32_t coordinate_start(const program_location&) { return exit_ok; }

}  // namespace

std::uint32_t run_launch_mode(const program_location& where) {
  if (std::uint32_t gate = updater::run_update_gate(where); gate != 0) return gate;
  if (!runtime_present(where)) {
    show_message(messages::runtime_missing);
    return exit_runtime_missing;
  }
  if (!application_files_present(where)) {
    show_message(messages::app_files_incomplete);
    return exit_app_files_invalid;
  }
  enter_install_folder(where);
  return coordinate_start(where);
}

}  // namespace vortaline::launcher
