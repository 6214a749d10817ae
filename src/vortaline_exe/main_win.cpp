/*
 * Installs the out-of-memory exit before run_vortaline, whose result ends the process.
 */
#include <windows.h>

#include "common/memory.h"
#include "vortaline_exe/entry_win.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  vortaline::install_out_of_memory_exit();
  ExitProcess(vortaline::exe::run_vortaline());
}
