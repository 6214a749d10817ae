#pragma once
// The launcher: the launch mode of Vortaline.exe (install-folder checks, single instance, the
// hand-off of files, starting and watching the application). A map of the parts, one line each:
#include "launcher/coordination.h"       // single instance: the mutex sequence and the start decisions, over launch_system
#include "launcher/file_batch.h"         // the command line's files as absolute UTF-8 paths
#include "launcher/hand_off_exchange.h"  // the open request and the callback, over any connection and clock
#include "launcher/hand_off_protocol.h"  // the bytes of those exchanges
#include "launcher/install_checks.h"     // checks of the program's location and the install folder's files
#include "launcher/instance_record.h"    // the running application's instance records
#include "launcher/java_command.h"       // the Java runtime's command line and environment
#include "launcher/launch_texts.h"       // the formatted messages
#include "launcher/messages.h"           // every text the launcher shows, word for word
// Windows only, not included here: launch_win.h (the launch sequence), install_files_win.h,
// collect_files_win.h, instances_win.h, start_application_win.h, taskbar_identity_win.h.
