#pragma once
// Path rules of the updater, on UTF-16 units: whether a path is an absolute drive path and
// whether it lies inside a folder. Final paths from the system ("\\?\C:\...") are accepted.
#include <cstddef>
#include <string_view>

namespace vortaline::updater {

// "C:\" alone, or "C:\" followed by components separated by single backslashes, none empty,
// "." or "..", with no NUL, "/" or ":" after the drive and no trailing backslash.
bool is_absolute_drive_path(std::u16string_view text);

// Whether `path` names something strictly inside `folder` (not the folder itself). ASCII
// letters compare without regard to case, every other unit exactly.
bool is_inside_folder(std::u16string_view path, std::u16string_view folder);

}  // namespace vortaline::updater
