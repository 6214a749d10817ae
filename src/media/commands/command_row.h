#pragma once
// A row of the converter's command table: everything the dispatch needs to know about one
// command. Each command lives in its own file of this folder and exports its row; registry.cpp
// lists them in the order of the usage text.
#include <cstdint>

#include "media/midia_arguments.h"
#include "media/platform/os_text.h"

namespace vortaline::media {

class job_control;

// A command's work: the run's job control (deadline, cancellation, frame window, temporary file)
// and the parsed arguments; 0 or the recorded error's code.
using command_handler = int (*)(job_control&, const midia_arguments&);

// Where a run's protocol lines go: standard error for the commands that stream pictures on
// standard output.
enum class protocol_stream { standard_output, standard_error };

struct command_row {
  const os_char* command;
  // The exact number of positional arguments; -1: any number, ignored.
  int positional;
  // The options the command demands; nullptr: none.
  bool (*condition)(const midia_arguments&);
  // The time limit without --prazo.
  std::int32_t default_limit_s;
  // nullptr while the command is not part of this build: it ends as the usage error.
  command_handler handler;
  // The command's part of the usage text; nullptr for commands the usage text does not list.
  const char* usage = nullptr;
  protocol_stream stream = protocol_stream::standard_output;
  // The time limit is also the window re-armed after each frame.
  bool frame_window = false;
  // The dispatch starts the media platform before the handler; a failure to start ends the run.
  bool needs_media_platform = false;
  // Runs at once and exits with the handler's result: no time limit, no threads, no media
  // platform, no exit sequence. A run whose arguments do not fit ends as the usage error.
  bool immediate = false;
  // The positional argument that names the file the command writes; -1: it writes none. The
  // dispatch refuses one that is not a regular file before the command starts.
  int output_argument = -1;
  // The positional argument that names the file it reads; the dispatch refuses an output that is
  // this same file. Used only with an output argument.
  int input_argument = 0;
};

}  // namespace vortaline::media
