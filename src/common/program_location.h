#pragma once
// Where the running Vortaline.exe is: its full path, kept unchanged because the program starts
// itself again in its internal modes, and the install folder around it (no trailing backslash).
// Every program path is the install folder joined with a fixed part that begins with a backslash.
#include <string>
#include <string_view>

namespace vortaline {

struct program_location {
  std::u16string module_path;
  std::u16string install_folder;

  std::u16string join(std::u16string_view relative) const { return install_folder + std::u16string(relative); }
};

}  // namespace vortaline
