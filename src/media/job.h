#pragma once
// Job control shared by the handler, the watchdog thread and the stdin-cancel thread: the
// deadline, the cancellation flag, the frame-write window, the temporary file of the job, and
// the rule that exactly one of the process's ends prints the last line and sets the exit code.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "media/platform/os_text.h"

namespace vortaline::media {

// Grace periods of the watchdog: how long a handler may stay inside a call after the deadline,
// or after a cancellation was first seen, before the process is ended from outside.
constexpr std::uint64_t deadline_grace_ms = 3000;
constexpr std::uint64_t cancel_grace_ms = 6000;
constexpr std::uint32_t watchdog_poll_ms = 200;

extern std::atomic<std::uint64_t> deadline;        // tick count after which time is up; 0: none
extern std::atomic<std::uint64_t> frame_window_ms; // "--quadros": the window re-armed after each frame
extern std::atomic<std::uint32_t> frame_write_active;
extern std::atomic<std::uint32_t> cancel_requested;

// 9 (CANCELADO) when a cancellation was requested, 10 (PRAZO) when the deadline has passed,
// otherwise 0. Records the error it reports.
int check_stop();

// Marks a frame write as started; the deadline is not enforced by the watchdog meanwhile.
void begin_frame_write();
// Ends it and re-arms the deadline for the next frame.
void end_frame_write();

// The temporary file of the current job (at most 2047 units), deleted when the run fails.
constexpr std::size_t cleanup_path_capacity = 2048;
void set_cleanup_path(os_string_view path);
void clear_cleanup_path();
const os_char* cleanup_path();  // empty string when none
// Deletes the file named by cleanup_path when there is one (safe in the crash handlers).
void delete_cleanup_file();

// Who ends the process. The first to claim the end prints the last line and picks the exit
// code; the others stand aside, so a run never prints two "erro" lines or exits with a code that
// disagrees with its line.
enum class ending_owner : int { none = 0, exit_sequence = 1, watchdog = 2, crash = 3 };
// True when `who` now owns the end (or already did).
bool claim_ending(ending_owner who);
ending_owner ending_claimed_by();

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

// The thread bodies.
void watchdog_thread();
void stdin_cancel_thread();

// For tests.
void reset_job_state_for_tests();

}  // namespace vortaline::media
