#pragma once
// The launcher: entry of every run of Vortaline.exe, mode dispatch, install-folder checks, the
// log, and the launch mode. A map of the parts, one line each:
#include "launcher/coordination.h"       // single instance: the mutex sequence and the start decisions, over launch_system
#include "launcher/file_batch.h"         // the command line's files as absolute UTF-8 paths
#include "launcher/hand_off_exchange.h"  // the open request and the callback, over any connection and clock
#include "launcher/hand_off_protocol.h"  // the bytes of those exchanges
#include "launcher/install_checks.h"     // checks of the program's location and the install folder's files
#include "launcher/instance_record.h"    // the running application's instance records
#include "launcher/java_command.h"       // the Java runtime's command line and environment
#include "launcher/last_lines.h"         // the log's tail shown after a crash
#include "launcher/launch_texts.h"       // the formatted messages
#include "launcher/messages.h"           // every text the launcher shows, word for word
#include "launcher/mode.h"               // which mode a run is, from its arguments
// Windows only, not included here: entry_win.h (the entry sequence), launch_win.cpp (the launch
// sequence), install_files_win.h, collect_files_win.h, instances_win.h, start_application_win.h,
// log_win.h (Vortaline.log), taskbar_identity_win.h.
