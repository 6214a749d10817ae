#pragma once
// What the modes of Vortaline.exe share: exit codes, texts and fixed buffers, memory policy,
// message boxes.
#include "common/command_line.h"
#include "common/exit_codes.h"
#include "common/fixed_text.h"
#include "common/hex.h"
#include "common/memory.h"
#include "common/message_box.h"
#include "common/text.h"
