#pragma once
// The updater: the internal modes of Vortaline.exe and the update gate of its launch mode.
// A map of its parts, one line each; the portable ones are tested natively, the *_win ones under
// Wine.
//
// Modes (each a portable sequence over updater_system, plus a thin *_win.cpp with the effects):
#include "updater/applier.h"       // applier mode: verifies, copies, swaps and carries out the order
#include "updater/orchestrator.h"  // orchestrator mode: intent to outcome record over orchestrator_host
#include "updater/recovery_mode.h" // recovery mode: replays an interrupted update's journal
#include "updater/reopening.h"     // the reopened program's confirmation, the wait for it and its verdict
#include "updater/update_gate.h"   // the launch mode's gate: journal state and lock; recovery offered
#include "updater/updater_system.h"  // what the modes ask of the machine; lock and location results
#include "updater/internal_location.h"  // the one install folder a mode works on: final path, no links
#include "updater/folder_access.h"      // whether only administrators own or can change a folder
// The update channel (loopback, orchestrator to application and to applier):
#include "updater/channel_exchange.h"  // hello, events and the phase rule over any connection, the time limits
#include "updater/channel_protocol.h"  // hello, reply and event lines, the phase rule, orders for verdicts
#include "updater/hello_intake.h"      // one listener client's hello gathered as its bytes come, many at once
// The swap:
#include "updater/apply_sequence.h"  // the swap's three steps: PREPARADO, COMPROMETIDO..APLICADO, the order
#include "updater/brief_holds.h"     // file operations retried while another program holds a file for a moment
#include "updater/journal.h"         // the journal's text, states, operations and the gate's decision
#include "updater/io_error_class.h"  // violation / disk / vanished: a failed file operation, DESFEITO's argument
#include "updater/presence.h"        // yes / no / unknown of a file-system question
#include "updater/swap_engine.h"     // roll forward, roll back, undo, commit, replay over swap_ops
#include "updater/tree.h"            // deleting folder trees without following links
// What an update is made of:
#include "updater/applicability.h"   // whether an update fits the installed version
#include "updater/format_values.h"   // value rules and line handling of the update text formats
#include "updater/install_path.h"    // install-folder path rules
#include "updater/intent.h"          // the desktop application's update order
#include "updater/key_statement.h"   // key statements: a planned change of the signing key, followed forward
#include "updater/manifest.h"        // the signed list of an update's files
#include "updater/path_rules.h"      // the paths a manifest may name
#include "updater/signature.h"       // the manifest's signature check (portable part)
#include "updater/version_file.h"    // app\VERSAO.txt
// Windows only, not included here: updater_system_win.h (the real system), work_folder_win.h
// (journal on disk, lock, clearing), swap_fs_win.h (swap_ops on the install folder),
// install_location_win.h (location classes, probes, final paths, the settled install folder),
// folder_access_win.h (a folder's owner and access list; the administrators-only work folder),
// child_process_win.h (starting the modes, elevated or not), reopening_win.h (reopening the
// program, with or without the wait for its confirmation), file_io_win.h, staged_hash_win.h,
// channel_win.h (the channel's listener, accept and connect), parent_process_win.h (the process that
// started this one), user_path_win.h (the intent's paths opened by their settled final path),
// apply_copy_win.h (the applier's
// one-pass copy of staged files), apply_watch_win.h (the applier's process watch and deletability).
