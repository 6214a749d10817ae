#pragma once
// The launcher: entry of every run of Vortaline.exe, mode dispatch, install-folder checks,
// the log, and the launch mode.
#include "launcher/install_checks.h"
#include "launcher/last_lines.h"
#include "launcher/mode.h"
