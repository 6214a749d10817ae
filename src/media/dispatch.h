#pragma once
// One run of the converter: process settings, parse, dispatch to the command's handler, and the
// exit sequence. The commands themselves are rows of media/commands/.
#include <cstdint>
#include <span>

#include "media/commands/command_row.h"
#include "media/commands/registry.h"
#include "media/midia_arguments.h"
#include "media/platform/os_text.h"

namespace vortaline::media {

// The time limit of a command that matches no row.
constexpr std::int32_t unknown_command_limit_s = 60;

// Runs the converter on `args` (the arguments after the program name) and ends the process.
// `extra` rows are matched after the converter's own (test builds add commands there).
[[noreturn]] void run_midia(std::span<const os_string> args, std::span<const command_row> extra = {});

// The row `parsed` selects (name, positional count, condition), among the converter's own rows
// and then `extra`; nullptr: a usage error.
const command_row* match_command(const midia_arguments& parsed, std::span<const command_row> extra = {});

// The first row that names `command`, whatever its arguments: its default limit, protocol stream
// and frame window apply even when the run ends as a usage error.
const command_row* named_command(const os_string& command, std::span<const command_row> extra = {});

// The time limit in seconds of a run: --prazo when it is 1 or more, else the row's default.
std::int32_t time_limit_s(const midia_arguments& parsed, const command_row* row);

}  // namespace vortaline::media
