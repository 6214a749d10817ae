#include "updater/apply_sequence.h"

namespace vortaline::updater {

apply_result apply_update(const swap_ops& ops, std::span<const journal_entry> entries, apply_ending order,
                          bool (*discard_old)(void* context)) {
  if (!ops.set_journal_state(ops.context, journal_state::preparado)) return apply_result::not_prepared;
  if (!ops.set_journal_state(ops.context, journal_state::comprometido)) return apply_result::not_prepared;
  if (roll_forward(ops, entries) != 0) return apply_result::swap_failed;
  if (!ops.set_journal_state(ops.context, journal_state::aplicado)) return apply_result::not_recorded;
  journal_state left = journal_state::aplicado;
  switch (order) {
    case apply_ending::commit:
      if (!commit_swap(ops, discard_old)) return apply_result::order_failed;
      break;
    case apply_ending::undo:
      if (undo_update(ops, entries, left) != undo_result::undone) return apply_result::order_failed;
      break;
    case apply_ending::keep: break;
  }
  return apply_result::applied;
}

}  // namespace vortaline::updater
