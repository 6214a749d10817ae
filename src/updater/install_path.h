#pragma once
// Path rules of the updater, on UTF-16 units: whether a path is an absolute drive path and
// whether it lies inside a folder. Final paths from the system ("\\?\C:\...") are accepted.
#include <cstddef>
#include <string_view>

#include "installation/install_layout.h"

namespace vortaline::updater {

// "C:\" alone, or "C:\" followed by components separated by single backslashes, none empty,
// "." or "..", with no NUL, "/" or ":" after the drive and no trailing backslash.
bool is_absolute_drive_path(std::u16string_view text);

// Whether `path` names something strictly inside `folder` (not the folder itself). ASCII
// letters compare without regard to case, every other unit exactly.
bool is_inside_folder(std::u16string_view path, std::u16string_view folder);

// The work folder below the install folder, and its two trees of files: the verified copies of
// the new files and the replaced ones.
inline constexpr std::u16string_view work_folder_name = u"\\.atualizacao";
inline constexpr std::u16string_view novo_name = u"\\novo";
inline constexpr std::u16string_view old_name = u"\\old";

// Whether every path the swap builds for the manifest entry `entry_path` ("app/lib/a.jar") below
// an install folder of `install_folder_units` fits Windows' limits (installation/install_layout.h):
// the file in the installation, in novo and in old within path_units_max, and each folder the copy
// or the swap may create on the way (in novo, the longest) within created_folder_units_max. The
// applier refuses a plan with an entry that does not fit before it writes anything.
bool swap_paths_fit(std::size_t install_folder_units, std::string_view entry_path);

}  // namespace vortaline::updater
