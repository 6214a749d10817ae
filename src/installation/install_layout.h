#pragma once
// The layout of an installation that both modes rely on: the two Java runtimes, the program
// folders, and where the running applications keep their instance records.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace vortaline::installation {

// The runtimes' paths below the install folder, 64-bit first.
inline constexpr std::u16string_view runtime_javaw = u"\\runtime\\bin\\javaw.exe";
inline constexpr std::u16string_view runtime_x86_javaw = u"\\runtime-x86\\bin\\javaw.exe";

// The folders below the install folder that hold the program's files, each ending with a
// backslash.
inline constexpr std::array<std::u16string_view, 4> program_folders = {u"\\app\\", u"\\drivers\\", u"\\runtime\\",
                                                                       u"\\runtime-x86\\"};

// Without long-path support Windows opens a path of at most path_units_max units (MAX_PATH, 260,
// counts the closing NUL) and creates a folder of at most created_folder_units_max (248 with the
// NUL, which keeps room for an 8.3 name below it). Wine enforces neither for files, so the program
// keeps to both itself; Wine's CreateProcessW alone finds no program past the first (error 2).
inline constexpr std::size_t path_units_max = 259;
inline constexpr std::size_t created_folder_units_max = 247;

// What a start opens below the install folder: the program itself, the runtime's two executables
// and the JVM library javaw.exe loads, the application's jar and its argument file.
inline constexpr std::array<std::u16string_view, 6> launch_files = {
    u"\\Vortaline.exe",      runtime_javaw,           u"\\runtime\\bin\\java.exe", u"\\runtime\\bin\\server\\jvm.dll",
    u"\\app\\Vortaline.jar", u"\\app\\Vortaline.args"};

// The longest install folder from which every launch file fits path_units_max: 232 units, set by
// "\runtime\bin\server\jvm.dll". From 238 units javaw.exe itself no longer starts; from 246 nor
// does Vortaline.exe.
constexpr std::size_t launch_folder_units_max() {
  std::size_t longest = 0;
  for (std::u16string_view file : launch_files) longest = file.size() > longest ? file.size() : longest;
  return path_units_max - longest;
}

// Whether every launch file of `install_folder` fits the path limit.
constexpr bool fits_launch_limit(std::u16string_view install_folder) {
  return install_folder.size() <= launch_folder_units_max();
}

// The 64-bit runtime of `install_folder`, which the launcher starts.
std::u16string javaw_path(std::u16string_view install_folder);

// Both runtimes of `install_folder`: a process running either is this installation's application.
std::array<std::u16string, 2> runtime_paths(std::u16string_view install_folder);

// The image path of a process ends with one of the product's two runtimes (any letter case):
// a copy of the product, possibly from another install folder.
bool is_product_runtime_path(std::u16string_view image_path);

// The folder of the instance records for the outcome record's path: the parent of the outcome
// file's folder joined with "instancias" when that folder is named "atualizacao" (any case);
// empty otherwise.
std::u16string instances_folder_for(std::u16string_view outcome_path);

}  // namespace vortaline::installation
