#pragma once
// Whether and how an update may change an install folder: the location classes, the probe files
// that tell whether the user can write there, and the final path the system resolves.
#include <windows.h>

#include <string>

#include "common/handle_win.h"
#include "updater/updater_system.h"

namespace vortaline::updater {

install_location classify_install_location(const std::u16string& install_folder);

// Probes the install folder, then its "\app", "\drivers" and "\.atualizacao" folders, with a
// delete-on-close file of a fresh random name; the first writable one answers true. A missing
// install folder counts as writable, a missing subfolder does not.
bool install_writable_by_user(const std::u16string& install_folder);

// Whether the folder's final path lies inside "<Windows drive>:\Program Files".
bool in_program_files(const std::u16string& install_folder);

// Whether the applier or recovery may work on this folder: under Program Files, and there, for an
// administrator, only when no one but administrators owns it or can change it; never elsewhere
// for an administrator; elsewhere only where the user can write.
bool update_location_allowed(const std::u16string& install_folder);

// The install folder an internal mode works on, resolved once from the running module's path;
// empty when the mode must refuse (a link along the path, or a path the system resolves
// elsewhere).
std::u16string settled_install_folder(const std::u16string& module_path);

// The path the system resolves for `path` (links followed, normally "\\?\C:\..."), or empty.
std::u16string final_path(const std::u16string& path);
std::u16string final_path(HANDLE open_file);

}  // namespace vortaline::updater
