#include "updater/apply_sequence.h"

namespace vortaline::updater {

bool record_prepared(const swap_ops& ops) { return ops.set_journal_state(ops.context, journal_state::preparado); }

namespace {

// A swap that never began leaves no folder of its room in the installation (a crash here leaves
// PREPARADO, whose recovery removes them).
swap_report not_committed(const swap_ops& ops) {
  const io_error_class failure = ops.classify_last_error(ops.context);
  if (ops.remove_added_folders) ops.remove_added_folders(ops.context);
  return {swap_outcome::not_committed, failure};
}

}  // namespace

swap_report swap_files(const swap_ops& ops, std::span<const journal_entry> entries) {
  // A disk too full for the swap stops it here, with nothing moved.
  if (ops.make_room && !ops.make_room(ops.context)) return not_committed(ops);
  if (!ops.set_journal_state(ops.context, journal_state::comprometido)) return not_committed(ops);
  if (const std::optional<io_error_class> failure = roll_forward(ops, entries)) {
    journal_state left = journal_state::comprometido;
    const bool undone = undo_update(ops, entries, left) == undo_result::undone;
    return {undone ? swap_outcome::undone : swap_outcome::not_undone, *failure};
  }
  if (!ops.set_journal_state(ops.context, journal_state::aplicado)) return {swap_outcome::not_recorded};
  return {swap_outcome::applied};
}

order_outcome carry_out_order(const swap_ops& ops, std::span<const journal_entry> entries, apply_ending order,
                              bool (*discard_old)(void* context)) {
  switch (order) {
    case apply_ending::commit:
      return commit_swap(ops, discard_old) ? order_outcome::committed : order_outcome::commit_failed;
    case apply_ending::undo: {
      journal_state left = journal_state::aplicado;
      switch (undo_update(ops, entries, left)) {
        case undo_result::undone: return order_outcome::reverted;
        case undo_result::incomplete: return order_outcome::reversal_incomplete;
        case undo_result::not_started: return order_outcome::reversal_not_started;
      }
      return order_outcome::reversal_incomplete;
    }
    case apply_ending::keep: break;
  }
  return order_outcome::kept;
}

apply_result apply_update(const swap_ops& ops, std::span<const journal_entry> entries, apply_ending order,
                          bool (*discard_old)(void* context)) {
  if (!record_prepared(ops)) return apply_result::not_prepared;
  switch (swap_files(ops, entries).outcome) {
    case swap_outcome::applied: break;
    case swap_outcome::not_committed: return apply_result::not_prepared;
    case swap_outcome::undone:
    case swap_outcome::not_undone: return apply_result::swap_failed;
    case swap_outcome::not_recorded: return apply_result::not_recorded;
  }
  // A reverted swap also counts as applied: the result says whether the order was carried out, not
  // whether the new files are in place.
  switch (carry_out_order(ops, entries, order, discard_old)) {
    case order_outcome::committed:
    case order_outcome::kept:
    case order_outcome::reverted: return apply_result::applied;
    default: return apply_result::order_failed;
  }
}

}  // namespace vortaline::updater
