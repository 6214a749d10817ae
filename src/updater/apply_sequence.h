#pragma once
// The applier's swap under the journal: PREPARADO, COMPROMETIDO, the roll-forward, APLICADO,
// then the orchestrator's order. Each journal write comes before the step it announces, so a
// crash at any point leaves a journal that recovery can settle.
#include <span>

#include "updater/swap_engine.h"

namespace vortaline::updater {

// What the orchestrator orders once the swap is applied.
enum class apply_ending { commit, undo, keep };

enum class apply_result {
  applied,       // the order was carried out
  not_prepared,  // PREPARADO or COMPROMETIDO could not be written: nothing was swapped
  swap_failed,   // the roll-forward stopped; the journal still says COMPROMETIDO
  not_recorded,  // the swap is complete but APLICADO could not be written
  order_failed,  // the commit or the undo did not complete
};

// `discard_old` is commit_swap's discarding of the replaced files.
apply_result apply_update(const swap_ops& ops, std::span<const journal_entry> entries, apply_ending order,
                          bool (*discard_old)(void* context));

}  // namespace vortaline::updater
