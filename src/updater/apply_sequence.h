#pragma once
// The applier's swap under the journal: PREPARADO, COMPROMETIDO, the roll-forward, APLICADO,
// then the orchestrator's order. Each journal write comes before the step it announces, so a
// crash at any point leaves a journal that recovery can settle. The applier runs the three steps
// apart (it waits for the application between the first two and for the order after the
// second); apply_update runs them back to back.
#include <span>

#include "updater/swap_engine.h"

namespace vortaline::updater {

// What the orchestrator orders once the swap is applied.
enum class apply_ending { commit, undo, keep };

// PREPARADO: every new file is verified in novo and nothing installed has changed yet.
bool record_prepared(const swap_ops& ops);

enum class swap_outcome {
  applied,        // every entry swapped and APLICADO written
  not_committed,  // the room or COMPROMETIDO could not be made: nothing was swapped
  undone,         // the roll-forward stopped and the undo put the old files back
  not_undone,     // the roll-forward stopped and the undo did not complete: the journal is left for recovery
  not_recorded,   // the swap is complete but APLICADO could not be written
};

struct swap_report {
  swap_outcome outcome = swap_outcome::applied;
  io_error_class failure_class{};  // of the stopped roll-forward (undone, not_undone) or of the journal write (not_committed)
};

// The room, COMPROMETIDO, the roll-forward, APLICADO; a roll-forward that stops is undone at once.
swap_report swap_files(const swap_ops& ops, std::span<const journal_entry> entries);

enum class order_outcome {
  committed,             // old discarded, CONCLUIDO written, the work folder cleared
  commit_failed,         // the journal still says APLICADO: the next applier or recovery commits
  kept,                  // MANTER: the journal stays APLICADO
  reverted,              // the undo completed
  reversal_incomplete,   // the undo stopped: REVERTENDO stays for recovery
  reversal_not_started,  // REVERTENDO could not be written: APLICADO stays
};

// `discard_old` is commit_swap's discarding of the replaced files.
order_outcome carry_out_order(const swap_ops& ops, std::span<const journal_entry> entries, apply_ending order,
                              bool (*discard_old)(void* context));

enum class apply_result {
  applied,       // the order was carried out
  not_prepared,  // PREPARADO or COMPROMETIDO could not be written: nothing was swapped
  swap_failed,   // the roll-forward stopped (and its undo was attempted)
  not_recorded,  // the swap is complete but APLICADO could not be written
  order_failed,  // the commit or the undo did not complete
};

// The three steps back to back.
apply_result apply_update(const swap_ops& ops, std::span<const journal_entry> entries, apply_ending order,
                          bool (*discard_old)(void* context));

}  // namespace vortaline::updater
