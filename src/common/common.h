#pragma once
// What the modes of Vortaline.exe share. A map of the parts, one line each:
#include "common/clock.h"             // tick_clock: the time source of every bounded wait
#include "common/command_line.h"      // quoting arguments so CommandLineToArgvW splits them back exactly
#include "common/exit_codes.h"        // every exit code of Vortaline.exe
#include "common/fixed_text.h"        // texts whose length limit is behaviour, cut into fixed buffers
#include "common/hex.h"               // lowercase hex of bytes
#include "common/line_receiver.h"     // one LF-terminated line under a deadline over any line_connection
#include "common/memory.h"            // out of memory ends the process with exit code 1
#include "common/message_box.h"       // the message boxes, the program's only voice
#include "common/program_location.h"  // the running module's path and its install folder
#include "common/sha256.h"            // SHA-256, portable and SHA-extension compression
#include "common/text.h"              // UTF-16 <-> UTF-8 (lenient, for display), ASCII helpers
#include "common/utf8_strict.h"       // strict UTF-8 for outside input
// Windows only, not included here: handle_win.h (every RAII owner of a Windows resource, share_all,
// w()), loopback_win.h (loopback sockets), random_token_win.h (random hex tokens),
// system_directory_win.h (the system folder), winsock_win.h (a Winsock session).
