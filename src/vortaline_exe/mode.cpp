/*
 * Decides the mode from the first argument after the program path. An argument without the
 * internal prefix means a normal launch; once the prefix matches, the run is either a known
 * command with its exact argument count or invalid, never a launch.
 */
#include "vortaline_exe/mode.h"

#include "common/text.h"

namespace vortaline::exe {
namespace {

// Case-insensitive test of the 12-unit prefix; any unit of 128 or more, or the end of the
// argument inside the prefix, makes the argument a file to open.
bool has_internal_prefix(const char16_t* arg) {
  for (std::size_t k = 0; k < internal_prefix.size(); ++k) {
    char16_t c = arg[k];
    // The NUL test ends the loop inside a short argument: "--vort" stops at k = 6, before anything
    // past its end is read.
    if (c == 0 || c >= 128 || ascii_lower(c) != internal_prefix[k]) return false;
  }
  return true;
}

struct internal_form {
  std::u16string_view command;
  // Counts the program path and the command too: the applier's 5 leaves three arguments of its
  // own.
  std::size_t items;
  run_mode mode;
};

constexpr internal_form internal_forms[] = {
    {orchestrator_command, 3, run_mode::orchestrator},
    {applier_command, 5, run_mode::applier},
    {recovery_command, 2, run_mode::recovery},
};

}  // namespace

run_mode parse_mode(std::span<const char16_t* const> args) {
  if (args.size() < 2 || args[1] == nullptr) return run_mode::launch;
  if (!has_internal_prefix(args[1])) return run_mode::launch;
  std::u16string_view first(args[1]);
  for (const internal_form& form : internal_forms) {
    // Unlike the prefix, the command is compared with case, so "--VORTALINE-recuperar" is invalid.
    if (first == form.command) return args.size() == form.items ? form.mode : run_mode::invalid;
  }
  return run_mode::invalid;
}

bool is_valid_applier_port(std::u16string_view text) {
  if (text.empty() || text.size() > 5 || text[0] == u'0') return false;
  unsigned value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c - u'0');
  }
  // Five digits reach at most 99999, so value cannot overflow; "65536" is refused only here.
  return value >= 1 && value <= 65535;
}

bool is_valid_applier_secret(std::u16string_view text) {
  if (text.size() != 32) return false;
  for (char16_t c : text) {
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
  }
  return true;
}

}  // namespace vortaline::exe
