/*
 * Translates the command-line parser's result into a mode_choice, first by its status and then,
 * for a recognised internal command, by its mode.
 */
#include "vortaline_exe/mode.h"

namespace vortaline::exe {

mode_choice parse_mode(std::span<const char16_t* const> args) {
  using installation::internal_mode;
  using installation::internal_parse;
  const installation::parsed_internal parsed = installation::parse_internal_command(args);
  mode_choice choice;
  choice.command = parsed.command;
  switch (parsed.status) {
    case internal_parse::not_internal:
      choice.mode = run_mode::launch;
      return choice;
    case internal_parse::malformed:
      choice.mode = run_mode::invalid;
      return choice;
    case internal_parse::bad_arguments:
      // The mode is still set by the second switch: an applier with bad arguments comes back as
      // run_mode::applier with arguments_valid false, leaving the refusal to its dispatch.
      choice.arguments_valid = false;
      break;
    case internal_parse::ok:
      break;
  }
  switch (parsed.command.mode) {
    case internal_mode::orchestrator:
      choice.mode = run_mode::orchestrator;
      break;
    case internal_mode::applier:
      choice.mode = run_mode::applier;
      break;
    case internal_mode::recovery:
      choice.mode = run_mode::recovery;
      break;
  }
  return choice;
}

}  // namespace vortaline::exe
