#pragma once
// Another program that holds a file for a moment (an on-access scanner, an indexer, a backup)
// is not a failure: an operation that fails with a sharing, lock or access error is tried again,
// with growing waits, for at most hold_budget_ms. What is still held after that fails with its
// last error and is classed as usual. Portable: the rule and its waits are tested natively.
#include <algorithm>
#include <cstdint>

#include "common/windows_errors.h"

namespace vortaline {

// The most one operation waits for a file held by another program.
inline constexpr std::uint32_t hold_budget_ms = 2000;
// The wait before retry n (counted from 0): 10, 20, 40, 80, 160, then 320 ms each.
constexpr std::uint32_t hold_retry_wait_ms(unsigned n) { return 10u << (n < 5 ? n : 5); }

// Access denied, sharing violation, lock violation: what a file held open by another program gives.
constexpr bool is_brief_hold(std::uint32_t error) {
  return error == error_access_denied || error == error_sharing_violation || error == error_lock_violation;
}

// What a new process's start may give for a moment besides a hold of its program file: the
// system short of memory or of resources, or a process that died while the system set it up
// (Wine reports that as an internal error under heavy load).
constexpr bool is_passing_start_failure(std::uint32_t error) {
  return is_brief_hold(error) || error == error_not_enough_memory || error == error_internal_error ||
         error == error_no_system_resources || error == error_commitment_limit;
}

// Calls attempt() until it succeeds, fails with an error `passing` does not accept, or the budget
// is spent; pause(ms) waits between the attempts. The result of the last attempt.
template <class Attempt, class LastError, class Pause, class Passing>
bool retry_passing_failures(Attempt&& attempt, LastError&& last_error, Pause&& pause, Passing&& passing) {
  std::uint32_t waited = 0;
  for (unsigned n = 0;; ++n) {
    if (attempt()) return true;
    if (waited >= hold_budget_ms || !passing(last_error())) return false;
    const std::uint32_t wait = std::min(hold_retry_wait_ms(n), hold_budget_ms - waited);
    pause(wait);
    waited += wait;
  }
}

// The same for the holds of a file.
template <class Attempt, class LastError, class Pause>
bool retry_brief_holds(Attempt&& attempt, LastError&& last_error, Pause&& pause) {
  return retry_passing_failures(attempt, last_error, pause, is_brief_hold);
}

}  // namespace vortaline
