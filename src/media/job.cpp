/*
 * Enforces a job's limits from two sides. The handler calls check_stop and unwinds with an error
 * code, while the watchdog thread polls the same atomic flags and ends the process when the
 * handler stays stuck past a grace period. The stdin thread only raises the cancellation flag.
 * claim_ending settles which side may finish the process.
 */
#include "media/job.h"

#include "media/errors.h"
#include "media/system.h"
#include "media/system_texts.h"

namespace vortaline::media {
namespace {

constexpr char text_cancelado[] = "cancelado";
constexpr char text_prazo[] = "o tempo limite acabou";

class system_clock_for_jobs final : public job_clock {
 public:
  std::uint64_t now_ms() override { return tick_ms(); }
  bool wait_done(std::uint32_t ms) override { return wait_done_event(ms); }
};

// The watchdog's forced end: its own record, printed unless a line was printed already.
[[noreturn]] void force_end(int code, const char* message) {
  // Drops an error the handler may have recorded, so the record formed here is the watchdog's own.
  clear_pending_error();
  error_record record;
  format_error_record(record, code, 0, message);
  emit_error_record(record);
  terminate_process(code);
}

}  // namespace

job_clock& system_job_clock() {
  static system_clock_for_jobs clock;
  return clock;
}

// A cancellation wins when the deadline has passed too. The tick equal to the deadline still
// counts as in time.
int job_control::check_stop() {
  if (cancel_requested()) return record_error(err_cancelado, 0, "%s", text_cancelado);
  std::uint64_t limit = deadline();
  if (limit != 0 && now_ms() > limit) return record_error(err_prazo, 0, "%s", text_prazo);
  return 0;
}

void job_control::end_frame_write() {
  // The new deadline is stored before the flag falls; the other order would expose the old,
  // perhaps expired, deadline with no write active. The window must be set beforehand, as 0 would
  // make the deadline the present tick.
  set_deadline(now_ms() + frame_window_ms_.load());
  frame_write_active_.store(false);
}

void job_control::set_cleanup_path(os_string_view path) {
  std::size_t n = path.size() < cleanup_path_capacity - 1 ? path.size() : cleanup_path_capacity - 1;
  // The first unit is written last: a fault handler sees either no name or the whole name.
  cleanup_buffer_[0] = 0;
  for (std::size_t i = 1; i < n; ++i) cleanup_buffer_[i] = path[i];
  // For an empty path the terminator goes to index 1 and index 0 stays 0, which means no file.
  cleanup_buffer_[n > 0 ? n : 1] = 0;
  if (n) cleanup_buffer_[0] = path[0];
}

void job_control::delete_cleanup_file() const {
  if (cleanup_buffer_[0] != 0) delete_file(cleanup_buffer_);
}

// A failed exchange puts the current owner into expected, so a repeated claim by the same owner
// succeeds and another's is refused.
bool job_control::claim_ending(ending_owner who) {
  int expected = 0;
  if (ending_.compare_exchange_strong(expected, static_cast<int>(who))) return true;
  return expected == static_cast<int>(who);
}

// With a deadline of 10000 the end comes at the first pass after 13000. A cancellation first seen
// at 20000 ends the run after 26000, even during a frame write, which suspends only the deadline.
watchdog_action watchdog_pass(std::uint64_t now, std::uint64_t deadline_ms, bool frame_writing, bool cancelled,
                              watchdog_memory& memory) {
  if (deadline_ms != 0 && !frame_writing && now > deadline_ms + deadline_grace_ms) return watchdog_action::end_deadline;
  if (cancelled) {
    if (!memory.cancel_seen) {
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

watchdog_action job_control::watch() {
  // Kept across passes, because the cancellation's grace period counts from the first pass that
  // saw it.
  watchdog_memory memory;
  for (;;) {
    if (clock_.wait_done(watchdog_poll_ms)) return watchdog_action::none;
    watchdog_action action = watchdog_pass(now_ms(), deadline(), frame_writing(), cancel_requested(), memory);
    if (action == watchdog_action::none) continue;
    // The main thread has begun its own end: it prints and exits, the watchdog stands aside.
    return claim_ending(ending_owner::watchdog) ? action : watchdog_action::none;
  }
}

void watchdog_thread(void* job) {
  watchdog_action action = static_cast<job_control*>(job)->watch();
  if (action == watchdog_action::end_deadline) force_end(err_prazo, platform_texts().deadline_stuck);
  if (action == watchdog_action::end_cancelled) force_end(err_cancelado, text_cancelado);
}

void stdin_cancel_thread(void* job) {
  unsigned char buffer[64];
  for (;;) {
    long n = read_standard_input(buffer, sizeof buffer);
    // End of input or a read error cancels as well, so closing the pipe stops the job. Testing n
    // first keeps a negative count out of the cast.
    if (n <= 0 || cancel_bytes(buffer, static_cast<std::size_t>(n))) {
      static_cast<job_control*>(job)->request_cancel();
      return;
    }
  }
}

}  // namespace vortaline::media
