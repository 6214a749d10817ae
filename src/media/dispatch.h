#pragma once
// One run of the converter: process settings, parse, dispatch to the command's handler, and the
// exit sequence.
#include <cstdint>
#include <span>

#include "media/midia_arguments.h"
#include "media/os_text.h"

namespace vortaline::media {

using command_handler = int (*)(const midia_arguments&);

// A row of the dispatch table: the command, the exact number of positional arguments (-1: any
// number, ignored), a condition on the options, the default time limit and the handler. A row
// whose handler is not there yet ends as the usage error.
struct command_row {
  const os_char* command;
  int positional;
  bool (*condition)(const midia_arguments&);
  std::int32_t default_limit_s;
  command_handler handler;
};

// The converter's own commands.
std::span<const command_row> midia_commands();

// The time limit of a command that matches no row.
constexpr std::int32_t unknown_command_limit_s = 60;

extern const char usage_text[];
extern const char version_text[];

// Runs the converter on `args` (the arguments after the program name) and ends the process.
// `extra` rows are matched after the converter's own (test builds add commands there).
[[noreturn]] void run_midia(std::span<const os_string> args, std::span<const command_row> extra = {});

// The row `parsed` selects, or nullptr (usage error).
const command_row* match_command(const midia_arguments& parsed, std::span<const command_row> rows);

// The time limit in seconds of a run: --prazo when it is 1 or more, else the default.
std::int32_t time_limit_s(const midia_arguments& parsed, const command_row* row);

}  // namespace vortaline::media
