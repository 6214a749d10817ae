#pragma once
// Job control shared by the handler, the watchdog thread and the stdin-cancel thread: the
// deadline, the cancellation flag, the frame-write window, the temporary file of the job, and
// the rule that exactly one of the process's ends prints the last line and sets the exit code,
// all in one job_control on a job_clock.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/clock.h"
#include "media/platform/os_text.h"

namespace vortaline::media {

// Grace periods of the watchdog: how long a handler may stay inside a call after the deadline,
// or after a cancellation was first seen, before the process is ended from outside.
constexpr std::uint64_t deadline_grace_ms = 3000;
constexpr std::uint64_t cancel_grace_ms = 6000;
constexpr std::uint32_t watchdog_poll_ms = 200;

// Who ends the process. The first to claim the end prints the last line and picks the exit
// code; the others stand aside, so a run never prints two "erro" lines or exits with a code that
// disagrees with its line.
enum class ending_owner : int { none = 0, exit_sequence = 1, watchdog = 2, crash = 3 };

// One pass of the watchdog's decision, kept apart from its waits.
enum class watchdog_action { none, end_deadline, end_cancelled };
struct watchdog_memory {
  bool cancel_seen = false;
  std::uint64_t cancel_seen_at = 0;
};
watchdog_action watchdog_pass(std::uint64_t now, std::uint64_t deadline_ms, bool frame_writing, bool cancelled,
                              watchdog_memory& memory);

// True when these bytes of standard input ask for cancellation ('x' or 'c').
bool cancel_bytes(const unsigned char* bytes, std::size_t count);

// The time a job runs on: the clock of its limits, and the wait of its watchdog and between a
// commit's attempts, which ends early once the handler is done.
class job_clock : public tick_clock {
 public:
  // Waits up to `ms`; true when the handler is done (the done event was signalled).
  virtual bool wait_done(std::uint32_t ms) = 0;
};
// The system's: tick_ms, and the done event (a plain sleep while there is none).
job_clock& system_job_clock();

// The temporary file of a job: at most 2047 units.
constexpr std::size_t cleanup_path_capacity = 2048;

// The control of the run's one job, shared by the handler, the watchdog thread, the stdin-cancel
// thread and the crash filter: the deadline, the cancellation flag, the frame-write window, the
// job's temporary file, and who ends the process. The dispatch makes it and hands it to the
// command's handler.
class job_control {
 public:
  explicit job_control(job_clock& clock) : clock_(clock) {}
  job_control(const job_control&) = delete;
  job_control& operator=(const job_control&) = delete;

  job_clock& clock() const { return clock_; }
  std::uint64_t now_ms() const { return clock_.now_ms(); }

  // The tick count after which time is up; 0: none.
  void set_deadline(std::uint64_t tick) { deadline_.store(tick); }
  std::uint64_t deadline() const { return deadline_.load(); }

  // "--quadros": the window re-armed after each frame; 0: none.
  void set_frame_window(std::uint64_t ms) { frame_window_ms_.store(ms); }
  bool frame_windowed() const { return frame_window_ms_.load() != 0; }
  // Marks a frame write as started; the deadline is not enforced by the watchdog meanwhile.
  void begin_frame_write() { frame_write_active_.store(true); }
  // Ends it and re-arms the deadline for the next frame.
  void end_frame_write();
  bool frame_writing() const { return frame_write_active_.load(); }

  void request_cancel() { cancel_requested_.store(true); }
  bool cancel_requested() const { return cancel_requested_.load(); }

  // 9 (CANCELADO) when a cancellation was requested, 10 (PRAZO) when the deadline has passed,
  // otherwise 0. Records the error it reports.
  int check_stop();

  // The temporary file of the job, deleted when the run fails.
  void set_cleanup_path(os_string_view path);
  void clear_cleanup_path() { cleanup_buffer_[0] = 0; }
  const os_char* cleanup_path() const { return cleanup_buffer_; }  // empty string when none
  // Deletes the file named by cleanup_path when there is one (safe in the crash handlers).
  void delete_cleanup_file() const;

  // True when `who` now owns the end of the process (or already did).
  bool claim_ending(ending_owner who);
  ending_owner ending_claimed_by() const { return static_cast<ending_owner>(ending_.load()); }

  // The watchdog: a pass every watchdog_poll_ms until the handler is done (none), or until a pass
  // decides an end that the watchdog then owns (end_deadline, end_cancelled). When the exit
  // sequence or the crash filter owns the end already, the watchdog stands aside (none).
  watchdog_action watch();

 private:
  job_clock& clock_;
  std::atomic<std::uint64_t> deadline_{0};
  std::atomic<std::uint64_t> frame_window_ms_{0};
  std::atomic<bool> frame_write_active_{false};
  std::atomic<bool> cancel_requested_{false};
  std::atomic<int> ending_{0};
  // A fixed array, so that the fault handlers can read it without allocating.
  os_char cleanup_buffer_[cleanup_path_capacity] = {};
};

// The thread bodies; `job` is the run's job_control. The watchdog ends the process when its
// watch says so, with the line of that end.
void watchdog_thread(void* job);
void stdin_cancel_thread(void* job);

}  // namespace vortaline::media
