#pragma once
// Which of the five modes a run of Vortaline.exe is, from its argument vector (the internal modes'
// command lines are installation/internal_command.h).
#include <span>

#include "installation/internal_command.h"

namespace vortaline::exe {

enum class run_mode { launch, orchestrator, applier, recovery, invalid };

struct mode_choice {
  run_mode mode = run_mode::launch;
  installation::internal_command command;  // the internal mode's arguments
  // False for an applier whose port or secret breaks its rule: refused without a box, once the
  // mode's start has run.
  bool arguments_valid = true;
};

// args[0] is the program path; a null entry counts as missing.
mode_choice parse_mode(std::span<const char16_t* const> args);

}  // namespace vortaline::exe
