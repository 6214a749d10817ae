#include "common/system_clock_win.h"

#include <windows.h>

namespace vortaline {

std::uint64_t system_clock::now_ms() { return GetTickCount64(); }

}  // namespace vortaline
