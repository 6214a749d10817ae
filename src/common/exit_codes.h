#pragma once
// Exit codes of Vortaline.exe. In launch mode a run that started the desktop application
// ends with the application's own exit code instead.
#include <cstdint>

namespace vortaline {

enum exit_code : std::uint32_t {
  exit_ok = 0,
  exit_out_of_memory = 1,             // memory exhausted, or the system random generator failed
  exit_runtime_missing = 200,         // runtime\bin\javaw.exe missing or not x64, java.exe or jvm.dll missing
  exit_app_files_invalid = 201,       // app\Vortaline.jar or app\Vortaline.args missing or malformed
  exit_start_failed = 202,            // networking, Java start; orchestrator: reopening failed
  exit_files_not_delivered = 203,     // some named files did not reach the application
  exit_start_busy = 204,              // another start did not finish within 2 minutes
  exit_other_install_open = 205,      // an instance from another install folder runs in this session
  exit_bad_install_folder = 206,      // own folder not found, not printable ASCII, or too long to launch from
  exit_coordination_failed = 207,     // mutex unavailable, or another instance with other rights
  exit_update_pending = 208,          // start blocked by an unfinished update
  exit_invalid_command = 209,         // invalid internal command line, intent or applier arguments
  exit_channel_failed = 210,          // local networking or the loopback channel failed
  exit_elevation_failed = 211,        // elevation refused, no listener, or folder not protected
  exit_update_refused = 212,          // refused or failed before changing the installation
  exit_files_in_use = 213,            // installation files in use; the update stays pending
  exit_update_undone = 214,           // failed and undone
  exit_update_not_undone = 215,       // failed and could not be undone
  exit_update_locked = 216,           // another update process holds the lock
  exit_recovery_undone = 217,         // recovery undid the interrupted update
  exit_recovery_disk_full = 218,      // recovery stopped on a full disk; the update stays interrupted
};

}  // namespace vortaline
