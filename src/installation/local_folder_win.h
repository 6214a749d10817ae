#pragma once
// The program's folder of each Windows user, %LOCALAPPDATA%\Vortaline: the log (Logs) and the
// running applications' instance records (instancias) live below it.
#include <string>

namespace vortaline::installation {

// %LOCALAPPDATA%\Vortaline, or empty when the variable is missing, empty or too long.
std::wstring local_program_folder();

}  // namespace vortaline::installation
