#pragma once
// What the modes of Vortaline.exe share. A map of the parts, one line each:
#include "common/base64.h"            // Base64, standard alphabet with padding
#include "common/brief_holds.h"       // a file or a start held for a moment: which errors pass, the waits, the budget
#include "common/clock.h"             // tick_clock: the time source of every bounded wait
#include "common/command_line.h"      // quoting arguments so CommandLineToArgvW splits them back exactly
#include "common/exit_codes.h"        // every exit code of Vortaline.exe
#include "common/fixed_text.h"        // texts whose length limit is behaviour, formatted and cut into fixed buffers
#include "common/hex.h"               // lowercase hex of bytes, and bytes of hex
#include "common/line_receiver.h"     // one LF-terminated line under a deadline over any line_connection
#include "common/log_sink.h"          // where a routine writes log lines without knowing the log
#include "common/loopback_peer.h"     // which process is at the other end of a loopback connection
#include "common/memory.h"            // out of memory ends the process with exit code 1
#include "common/message_box.h"       // the message boxes, the program's only voice
#include "common/program_location.h"  // the running module's path and its install folder
#include "common/secure_zero.h"       // clearing memory that held a secret
#include "common/sha256.h"            // SHA-256, portable and SHA-extension compression
#include "common/text.h"              // UTF-16 <-> UTF-8 (lenient, for display), ASCII helpers
#include "common/utf8_strict.h"       // strict UTF-8 for outside input
#include "common/windows_errors.h"    // the Windows error numbers the programs decide on
// Windows only, not included here: unique_resource_win.h (the one owner template: a traits type
// per kind, the last error kept across a close), handle_win.h (the plain kinds of it, share_all,
// w()), socket_handle_win.h (unique_socket, wsa_event), com_handle_win.h (COM-side owners),
// loopback_win.h (loopback sockets), loopback_peer_win.h (a loopback peer's process from the TCP
// table), random_token_win.h (random hex tokens), system_clock_win.h (the real tick_clock),
// system_directory_win.h (the system folder), system_library_win.h (DLLs loaded from the system
// folder only), winsock_win.h (a Winsock session).
// Per platform, not included here either: durable_file_win.h and durable_file_linux.h (writes that
// survive a power cut: temporary file, flush, replace, folder sync), unique_fd_linux.h (a Linux
// file descriptor's owner).
