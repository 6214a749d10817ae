/*
 * Decides whether a start may go on, from the journal's state, the update lock and the kind of
 * install folder. run_gate turns state and lock into a verdict, and for an interrupted update in a
 * folder it accepts, asks the user and hands over to complete_update, which runs recovery and
 * reads the journal again. Both return 0 to let the start continue and exit_update_pending
 * otherwise. Everything outside the decision goes through gate_system.
 */
#include "updater/update_gate.h"

#include "common/exit_codes.h"
#include "common/fixed_text.h"
#include "common/windows_errors.h"
#include "installation/internal_command.h"

namespace vortaline::updater {
namespace {


template <std::size_t capacity, typename... Args>
void show_formatted(gate_system& system, std::u16string_view format, box_icon icon, const Args&... args) {
  // The buffer lives only for this call, so `show` must be done with the text when it returns. Its
  // size is the template argument, since texts before and after recovery starts have different
  // limits.
  char16_t text[capacity];
  std::size_t n = format_u16(text, capacity, format, args...);
  system.show(std::u16string_view(text, n), icon);
}

std::u16string_view lead_sentence(journal_state state, gate_decision verdict) {
  // The state is looked at before the verdict, so that a half-done undo gets its own sentence
  // whatever the verdict says.
  if (state == journal_state::revertendo) return gate_texts::lead_undo_interrupted;
  if (verdict == gate_decision::interrupted) return gate_texts::lead_swap_interrupted;
  return gate_texts::lead_unreadable;
}

// The quoted recovery argument, within the gate's 64 units; empty when it does not fit.
std::u16string recovery_arguments() {
  std::u16string line = installation::internal_command_line({installation::internal_mode::recovery});
  // A line of 63 units is the longest accepted; at 64 the result is empty, which complete_update
  // takes as a request it cannot make.
  if (line.size() >= gate_arguments_capacity) return {};
  return line;
}

// Recovery was offered and the user accepted: start it, wait for it, and let the start go on
// only when it ended well and the journal no longer blocks.
std::uint32_t complete_update(gate_system& system, install_location location) {
  const std::u16string arguments = recovery_arguments();
  if (arguments.empty()) {
    system.show(gate_texts::request_not_built, box_icon::error);
    return exit_update_pending;
  }
  // Elevation is asked for only in a protected folder; elsewhere recovery runs with the user's own
  // rights.
  if (std::uint32_t error = system.start_recovery(arguments, location == install_location::protected_folder); error != 0) {
    // Windows reports a declined UAC prompt as cancelled, so both codes mean that permission was
    // not given; other errors are shown with their number.
    if (error == error_cancelled || error == error_access_denied) {
      system.show(gate_texts::permission_refused, box_icon::error);
    } else {
      show_formatted<gate_text_after_start>(system, gate_texts::permission_not_asked, box_icon::error,
                                            static_cast<unsigned long>(error));
    }
    return exit_update_pending;
  }
  const std::uint32_t code = system.wait_recovery(recovery_wait_ms);
  // Read after the wait, because recovery is another process that rewrites the journal. The exit
  // code alone does not open the gate: the state left on disk must also allow a start.
  const bool settled = state_blocks_start(system.read_journal_state()) == gate_decision::open;
  if (code == exit_ok && settled) return 0;
  // An undone update also lets the start go on, after telling the user that the previous version
  // is back.
  if (code == exit_recovery_undone && settled) {
    system.show(gate_texts::undone, box_icon::information);
    return 0;
  }
  if (code == exit_code_still_running) {
    system.show(gate_texts::still_running, box_icon::error);
  } else if (code == exit_recovery_disk_full) {
    system.log_line(gate_log_lines::recovery_disk_full);
    system.show(gate_texts::disk_full, box_icon::error);
  } else {
    show_formatted<gate_text_after_start>(system, gate_texts::not_completed, box_icon::error,
                                          static_cast<unsigned long>(code));
  }
  return exit_update_pending;
}

}  // namespace

bool state_needs_lock_check(journal_state state) {
  switch (state) {
    case journal_state::none:
    case journal_state::aplicado:
    case journal_state::concluido:
    case journal_state::revertido:
      return false;
    // Falling to the lock check by default means that a state added later is treated as a possibly
    // running update until it is listed above.
    default:  // PREPARADO, COMPROMETIDO, REVERTENDO, unreadable, and any state this program does not know
      return true;
  }
}

gate_decision gate_verdict(journal_state state, bool held) {
  // A held lock counts only in a state that needs the check: with `aplicado`, held or not, the
  // state alone decides.
  if (held && state_needs_lock_check(state)) return gate_decision::running;
  return state_blocks_start(state);
}

std::uint32_t run_gate(gate_system& system) {
  const journal_state state = system.read_journal_state();
  // The && keeps the lock from being tested at all in a settled state.
  const bool held = state_needs_lock_check(state) && system.update_lock_held();
  const gate_decision verdict = gate_verdict(state, held);
  if (verdict == gate_decision::open) return 0;
  if (verdict == gate_decision::running) {
    system.show(gate_texts::running, box_icon::error);
    return exit_update_pending;
  }
  const std::u16string_view lead = lead_sentence(state, verdict);
  const install_location location = system.classify_location();
  // Refused before the question is asked, so recovery is never started, with or without elevation,
  // from a folder classified as unprotected.
  if (location == install_location::unprotected) {
    show_formatted<gate_text_before_start>(system, gate_texts::unprotected_folder, box_icon::error, lead);
    return exit_update_pending;
  }
  char16_t question[gate_text_before_start];
  std::size_t n = format_u16(question, gate_text_before_start, gate_texts::offer, lead,
                             location == install_location::protected_folder ? gate_texts::admin_notice : u"");
  // Answering No changes nothing on disk, and the next start finds the same state and asks again.
  if (!system.ask(std::u16string_view(question, n))) return exit_update_pending;
  return complete_update(system, location);
}

}  // namespace vortaline::updater
