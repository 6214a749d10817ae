#pragma once
// The installation: what the launcher and the updater both know about an installed Vortaline,
// below both modes (which never include each other). A map of the parts, one line each:
#include "installation/install_layout.h"    // the runtimes, the program folders, the instance records' folder
#include "installation/instance_records.h"  // the instance records' file names and their limit of 16
#include "installation/internal_command.h"  // the internal modes' command lines: mode words, port, secret
#include "installation/last_lines.h"        // the text operation behind the program log's tail
// Windows only, not included here: file_identity_win.h (two paths, one file),
// local_folder_win.h (%LOCALAPPDATA%\Vortaline, the user's folder of the log and the records),
// process_start_win.h (the one process start: inherited handles, elevation, folder, environment;
// the wait for an exit code), program_log_win.h (Vortaline.log, written by the launcher and the
// orchestrator).
