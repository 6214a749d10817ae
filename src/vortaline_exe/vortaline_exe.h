#pragma once
// Vortaline.exe itself: the entry of every run and the choice of mode, above the launcher and the
// updater. A map of the parts, one line each:
#include "vortaline_exe/mode.h"  // which mode a run is, from its arguments
// Windows only, not included here: entry_win.h (the entry sequence and the dispatch), and
// main_win.cpp (wWinMain).
