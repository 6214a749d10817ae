/*
 * Turns one process run into one exit code. run_vortaline first sets process-wide loader and
 * taskbar state, then fills a program_location that is handed to the chosen mode. parse_mode picks
 * the branch, and what the launcher or updater returns goes back unchanged as the result. The two
 * dispatch helpers hold a Winsock session around their mode; recovery and launch open none here.
 */
#include "vortaline_exe/entry_win.h"

#include <windows.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <span>

#include "common/exit_codes.h"
#include "common/fixed_text.h"
#include "common/handle_win.h"
#include "common/message_box.h"
#include "common/system_directory_win.h"
#include "common/winsock_win.h"
#include "launcher/install_checks.h"
#include "launcher/messages.h"
#include "launcher/taskbar_identity_win.h"
#include "launcher/launch_win.h"
#include "updater/applier.h"
#include "updater/orchestrator.h"
#include "updater/recovery_mode.h"
#include "updater/update_gate.h"
#include "vortaline_exe/mode.h"

namespace vortaline::exe {
namespace {

std::u16string running_module_path() {
  // The callback passes GetModuleFileNameW's result on unchanged: 0 means failure, and a value
  // equal to size means the path was cut short.
  return launcher::find_module_path([](char16_t* buffer, std::uint32_t size) -> std::uint32_t {
    return GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(buffer), size);
  });
}

std::uint32_t refuse_folder(const std::u16string& folder) {
  char16_t text[launcher::messages::folder_not_plain_buffer];
  format_u16(text, launcher::messages::folder_not_plain_buffer, launcher::messages::folder_not_plain, folder);
  show_message(text);
  return exit_bad_install_folder;
}

std::uint32_t dispatch_applier(const program_location& where, const mode_choice& choice) {
  winsock_session winsock;
  if (!winsock.started()) return exit_channel_failed;
  use_system_directory();
  // Arguments are judged last, so when Winsock fails too the exit code is exit_channel_failed, not
  // exit_invalid_command.
  if (!choice.arguments_valid) return exit_invalid_command;
  return updater::run_applier_mode(where, choice.command);
}

std::uint32_t dispatch_orchestrator(const program_location& where, const mode_choice& choice) {
  winsock_session winsock;
  if (!winsock.started()) return exit_channel_failed;
  use_system_directory();
  return updater::run_orchestrator_mode(where, choice.command.intent_path);
}

// The launch mode, behind the update gate: the application never starts on a half-swapped
// installation.
std::uint32_t launch(const program_location& where) {
  if (std::uint32_t gate = updater::run_update_gate(where); gate != 0) return gate;
  return launcher::run_launch_mode(where);
}

}  // namespace

std::uint32_t run_vortaline() {
  // Has to precede any run-time library load: from here a DLL named without a path is looked up in
  // System32 only, not beside the program.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  SetCurrentProcessExplicitAppUserModelID(launcher::taskbar_identity);

  program_location where;
  where.module_path = running_module_path();
  // An empty path has no backslash either, so it ends here as well.
  if (where.module_path.find(u'\\') == std::u16string::npos) {
    show_message(launcher::messages::own_folder_not_found);
    return exit_bad_install_folder;
  }
  where.install_folder = launcher::install_folder_of(where.module_path);
  if (!launcher::is_plain_folder(where.install_folder)) return refuse_folder(where.install_folder);

  int count = 0;
  unique_local<LPWSTR*> argv(CommandLineToArgvW(GetCommandLineW(), &count));
  // When the command line cannot be split, the run counts as a plain launch.
  if (!argv.get()) return launch(where);
  std::span<const char16_t* const> args(reinterpret_cast<const char16_t* const*>(argv.get()),
                                        static_cast<std::size_t>(count));

  const mode_choice choice = parse_mode(args);
  switch (choice.mode) {
    case run_mode::invalid:
      show_message(launcher::messages::invalid_internal_command);
      return exit_invalid_command;
    case run_mode::orchestrator:
      return dispatch_orchestrator(where, choice);
    case run_mode::applier:
      return dispatch_applier(where, choice);
    case run_mode::recovery:
      use_system_directory();
      return updater::run_recovery_mode(where);
    case run_mode::launch:
      break;
  }
  // Frees the strings that args points to; nothing after this line may read args.
  argv.reset();
  return launch(where);
}

}  // namespace vortaline::exe
