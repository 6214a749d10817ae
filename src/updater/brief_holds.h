#pragma once
// Another program that holds a file for a moment (an on-access scanner, an indexer, a backup)
// is not a failure of an update: each file operation of the updater is tried again while it
// fails with a sharing, lock or access error, with growing waits, for at most hold_budget_ms.
// What is still held after that fails with its last error and is classed as usual. The waits of
// a phase (the wait for the application, the wait for the order) are not changed by these.
#include <algorithm>
#include <cstdint>

#include "updater/swap_engine.h"

namespace vortaline::updater {

// The most one operation waits for a file held by another program.
inline constexpr std::uint32_t hold_budget_ms = 2000;
// The wait before retry n (counted from 0): 10, 20, 40, 80, 160, then 320 ms each.
constexpr std::uint32_t hold_retry_wait_ms(unsigned n) { return 10u << (n < 5 ? n : 5); }

// Access denied, sharing violation, lock violation: what a file held open by another program gives.
bool is_brief_hold(std::uint32_t error);

// Calls attempt() until it succeeds, fails with an error that is not a hold, or the budget is
// spent; pause(ms) waits between the attempts. The result of the last attempt.
template <class Attempt, class LastError, class Pause>
bool retry_brief_holds(Attempt&& attempt, LastError&& last_error, Pause&& pause) {
  std::uint32_t waited = 0;
  for (unsigned n = 0;; ++n) {
    if (attempt()) return true;
    if (waited >= hold_budget_ms || !is_brief_hold(last_error())) return false;
    const std::uint32_t wait = std::min(hold_retry_wait_ms(n), hold_budget_ms - waited);
    pause(wait);
    waited += wait;
  }
}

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
