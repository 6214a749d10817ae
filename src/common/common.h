#pragma once
// What the modes of Vortaline.exe share: exit codes, texts and fixed buffers, memory policy,
// message boxes, SHA-256.
#include "common/command_line.h"
#include "common/exit_codes.h"
#include "common/fixed_text.h"
#include "common/hex.h"
#include "common/memory.h"
#include "common/message_box.h"
#include "common/sha256.h"
#include "common/text.h"
#include "common/utf8_strict.h"
