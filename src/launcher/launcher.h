#pragma once
// The launcher: entry of every run of Vortaline.exe, mode dispatch, install-folder checks,
// the log, and the launch mode.
#include "launcher/coordination.h"
#include "launcher/file_batch.h"
#include "launcher/hand_off_exchange.h"
#include "launcher/hand_off_protocol.h"
#include "launcher/install_checks.h"
#include "launcher/instance_record.h"
#include "launcher/java_command.h"
#include "launcher/last_lines.h"
#include "launcher/launch_texts.h"
#include "launcher/mode.h"
