#pragma once
// The updater's file operations retry brief holds (common/brief_holds.h): a swap_ops table whose
// every operation does. The waits of a phase (the wait for the application, the wait for the
// order) are not changed by these.
#include "common/brief_holds.h"
#include "updater/swap_engine.h"

namespace vortaline::updater {

// A swap_ops table whose file operations retry brief holds, over another one (which must give
// last_error; without it nothing is retried). The holder must outlive the table.
struct hold_retrying_ops {
  swap_ops inner;
  bool (*inner_discard_old)(void* context) = nullptr;  // called with inner.context
  void* pause_context = nullptr;
  void (*pause)(void* pause_context, std::uint32_t ms) = nullptr;
};

swap_ops retrying_swap_ops(hold_retrying_ops& holder);
// commit_swap's discarding for a table from retrying_swap_ops.
bool retrying_discard_old(void* context);

}  // namespace vortaline::updater
