/*
 * Decides when a run must stop and who ends the process. Working code polls check_stop, the stdin
 * thread raises the cancel flag, and the watchdog thread judges the same atomics at intervals,
 * stepping in only after a grace period. Before it forces the end it must win claim_ending, so
 * that it does not cut across an end already begun elsewhere.
 */
#include "media/job.h"

#include "media/errors.h"
#include "media/system.h"
#include "media/system_texts.h"

namespace vortaline::media {

std::atomic<std::uint64_t> deadline{0};
std::atomic<std::uint64_t> frame_window_ms{0};
std::atomic<std::uint32_t> frame_write_active{0};
std::atomic<std::uint32_t> cancel_requested{0};

namespace {
// A fixed array, so that the fault handlers can read it without allocating.
os_char cleanup_buffer[cleanup_path_capacity] = {};
// Holds an ending_owner value; once it leaves 0, only the test reset puts it back.
std::atomic<int> ending{0};

constexpr char text_cancelado[] = "cancelado";
constexpr char text_prazo[] = "o tempo limite acabou";

// The watchdog's forced end: its own record, printed unless a line was printed already.
[[noreturn]] void force_end(int code, const char* message) {
  clear_pending_error();
  error_record record;
  format_error_record(record, code, 0, message);
  emit_error_record(record);
  terminate_process(code);
}
}  // namespace

int check_stop() {
  if (cancel_requested.load()) return record_error(err_cancelado, 0, "%s", text_cancelado);
  std::uint64_t limit = deadline.load();
  if (limit != 0 && tick_ms() > limit) return record_error(err_prazo, 0, "%s", text_prazo);
  return 0;
}

void begin_frame_write() { frame_write_active.exchange(1); }

void end_frame_write() {
  // Stored before the flag drops: the reverse order would expose the old deadline between the two
  // stores. frame_window_ms must be set by then, since a window of 0 makes the deadline the
  // current tick, not "none".
  deadline.store(tick_ms() + frame_window_ms.load());
  frame_write_active.exchange(0);
}

void set_cleanup_path(os_string_view path) {
  std::size_t n = path.size() < cleanup_path_capacity - 1 ? path.size() : cleanup_path_capacity - 1;
  // The first unit is written last: a fault handler sees either no name or the whole name.
  cleanup_buffer[0] = 0;
  for (std::size_t i = 1; i < n; ++i) cleanup_buffer[i] = path[i];
  // For an empty path the terminator goes to index 1 and index 0 stays 0, which means no name.
  cleanup_buffer[n > 0 ? n : 1] = 0;
  if (n) cleanup_buffer[0] = path[0];
}

void clear_cleanup_path() { cleanup_buffer[0] = 0; }
const os_char* cleanup_path() { return cleanup_buffer; }

void delete_cleanup_file() {
  if (cleanup_buffer[0] != 0) delete_file(cleanup_buffer);
}

// A failed exchange loads the present owner into `expected`, so a repeated claim by the same owner
// is true: once the watchdog holds the end, it gets true again and the crash owner gets false.
bool claim_ending(ending_owner who) {
  int expected = 0;
  if (ending.compare_exchange_strong(expected, static_cast<int>(who))) return true;
  return expected == static_cast<int>(who);
}

ending_owner ending_claimed_by() { return static_cast<ending_owner>(ending.load()); }

watchdog_action watchdog_pass(std::uint64_t now, std::uint64_t deadline_ms, bool frame_writing, bool cancelled,
                              watchdog_memory& memory) {
  // A deadline of 10000 is enforced from tick 13001. The grace is added to the deadline because
  // `now - deadline_ms` would wrap around before the deadline. A frame write suspends this test
  // but not the cancellation below.
  if (deadline_ms != 0 && !frame_writing && now > deadline_ms + deadline_grace_ms) return watchdog_action::end_deadline;
  if (cancelled) {
    if (!memory.cancel_seen) {
      // The grace runs from the pass that first sees the request, not from the request itself:
      // seen at 1000, it ends the process in the first pass after 7000.
      memory.cancel_seen = true;
      memory.cancel_seen_at = now;
    } else if (now - memory.cancel_seen_at > cancel_grace_ms) {
      return watchdog_action::end_cancelled;
    }
  }
  return watchdog_action::none;
}

bool cancel_bytes(const unsigned char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (bytes[i] == 'x' || bytes[i] == 'c') return true;
  return false;
}

void watchdog_thread() {
  watchdog_memory memory;
  for (;;) {
    // The wait is also the polling interval: true ends the thread, false leads to another pass.
    if (wait_done_event(watchdog_poll_ms)) return;
    watchdog_action action = watchdog_pass(tick_ms(), deadline.load(), frame_write_active.load() != 0,
                                           cancel_requested.load() != 0, memory);
    if (action == watchdog_action::none) continue;
    // The main thread has begun its own end: it prints and exits, the watchdog stands aside.
    if (!claim_ending(ending_owner::watchdog)) return;
    if (action == watchdog_action::end_deadline) force_end(err_prazo, platform_texts().deadline_stuck);
    force_end(err_cancelado, text_cancelado);
  }
}

void stdin_cancel_thread() {
  unsigned char buffer[64];
  for (;;) {
    long n = read_standard_input(buffer, sizeof buffer);
    // A closed or failing standard input counts as a cancellation. Testing n first also keeps a
    // negative count away from the cast to size_t.
    if (n <= 0 || cancel_bytes(buffer, static_cast<std::size_t>(n))) {
      cancel_requested.store(1);
      return;
    }
  }
}

void reset_job_state_for_tests() {
  deadline = 0;
  frame_window_ms = 0;
  frame_write_active = 0;
  cancel_requested = 0;
  cleanup_buffer[0] = 0;
  ending = 0;
}

}  // namespace vortaline::media
