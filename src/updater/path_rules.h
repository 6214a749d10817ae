#pragma once
// Which paths the updater accepts: absolute Windows paths named by an update intent, and the
// relative paths of the files a manifest lists.
#include <cstddef>
#include <string_view>

namespace vortaline::updater {

// A path component that Windows maps to a device whatever the folder: con, prn, aux, nul,
// com1..com9, lpt1..lpt9 (any letter case), also with an extension ("nul.txt") or trailing
// spaces before it.
bool is_reserved_device_name(std::u16string_view component);
bool is_reserved_device_name(std::string_view component);  // ASCII

// An absolute local path: drive letter, ":\", then 4..240 units in all of non-empty components
// that end neither in a space nor a ".", are no device names and hold no control units, no
// unpaired surrogates and none of " * / : < > ? |.
inline constexpr std::size_t windows_path_min_units = 4;
inline constexpr std::size_t windows_path_max_units = 240;
bool check_windows_path(std::u16string_view path);

// A manifest entry path: "/"-separated components of 1..120 letters, digits, "-", "." or "_",
// at least two, the first exactly "app" or "drivers"; no ".", "..", trailing dot or device name.
inline constexpr std::size_t manifest_component_max = 120;
bool check_manifest_path(std::string_view path);

// Equal when ASCII letters are folded to lower case (how Windows' file names compare here).
bool same_path_ignoring_case(std::string_view a, std::string_view b);

}  // namespace vortaline::updater
