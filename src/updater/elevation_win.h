#pragma once
// Whether and how an update may change an install folder, and starting the updater's own modes
// as child processes, elevated through the UAC prompt or with the user's rights.
#include <windows.h>

#include <string>

#include "common/handle_win.h"

namespace vortaline::updater {

enum install_location : int {
  location_protected = 0,    // not writable by the user, under the Windows drive's Program Files: elevate
  location_per_user = 1,     // the user can write it: no elevation
  location_unprotected = 2,  // neither: no update
};

int classify_install_location(const std::u16string& install_folder);

// Probes the install folder, then its "\app", "\drivers" and "\.atualizacao" folders, with a
// delete-on-close file of a fresh random name; the first writable one answers true. A missing
// install folder counts as writable, a missing subfolder does not.
bool install_writable_by_user(const std::u16string& install_folder);

// Whether the folder's final path lies inside "<Windows drive>:\Program Files".
bool in_program_files(const std::u16string& install_folder);

// Whether the applier or recovery may work on this folder: always under Program Files; never
// elsewhere for an administrator; elsewhere only where the user can write.
bool update_location_allowed(const std::u16string& install_folder);

// The path the system resolves for `path` (links followed, normally "\\?\C:\..."), or empty.
std::u16string final_path(const std::u16string& path);
std::u16string final_path(HANDLE open_file);

struct child_process {
  unique_handle process;
  DWORD error = 0;  // when there is no process
};

// `arguments` is the already quoted argument text. Both start the child in the system folder.
child_process start_unelevated(const std::u16string& program, const std::u16string& arguments);
child_process start_elevated(const std::u16string& program, const std::u16string& arguments);

inline constexpr DWORD exit_code_still_running = 259;  // STILL_ACTIVE

// The child's exit code, or 259 when it has not ended within `milliseconds`.
DWORD wait_exit_code(HANDLE process, DWORD milliseconds);

}  // namespace vortaline::updater
