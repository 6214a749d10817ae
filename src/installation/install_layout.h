#pragma once
// The layout of an installation that both modes rely on: the two Java runtimes, the program
// folders, and where the running applications keep their instance records.
#include <array>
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
