#pragma once
// What the converter needs from the operating system beyond media: the millisecond clock, the
// event that tells the watchdog the handler is done, threads, the forced end, and file moves.
// Windows and Linux implement it with the same observable behaviour.
#include <cstddef>
#include <cstdint>

#include "media/platform/os_text.h"
#include "media/platform/windows_errors.h"

namespace vortaline::media {

// Milliseconds on a monotonic clock (the GetTickCount64 scale on Windows).
std::uint64_t tick_ms();

void sleep_ms(std::uint32_t ms);

// The manual-reset event signalled when the handler has returned. Created once, before the
// handler runs; waits on an event that was never created return false after sleeping.
bool create_done_event();
bool done_event_exists();
void signal_done_event();
// True when the event was signalled within `ms`.
bool wait_done_event(std::uint32_t ms);

// Starts a detached thread with default attributes that runs body(argument); false when it could
// not be started.
bool start_thread(void (*body)(void*), void* argument);

// False when the process was started without a standard input.
bool standard_input_present();

// Reads up to `capacity` bytes of standard input: the count, 0 at its end, -1 on failure or
// when there is no standard input.
long read_standard_input(unsigned char* buffer, std::size_t capacity);

// Ends the whole process at once with `code`, without running anything else.
[[noreturn]] void terminate_process(int code);
// Ends the process normally with `code`.
[[noreturn]] void exit_process(int code);

// Forces a written, closed file's content to the disk (before it is moved into place); 0 or a
// Windows error code.
std::uint32_t flush_file(const os_char* path);
// Moves `from` onto `to`, replacing it, written through (the new name is on the disk when it
// returns); 0 or a Windows error code. A target that another program holds gives
// ERROR_SHARING_VIOLATION.
std::uint32_t move_file_replacing(const os_char* from, const os_char* to);
// Creates `path` as this run's own temporary file, exclusively: a file that another running job
// made there is never opened, truncated or deleted (ERROR_SHARING_VIOLATION); one that a run
// ended by force left behind (no running job holds it) is removed first, a link by its name
// and never through it. The run keeps the file as its own until it is moved or deleted, and
// lets its own writers open it. 0 or a Windows error code.
std::uint32_t claim_new_file(const os_char* path);
// Deletes a file; failures are ignored.
void delete_file(const os_char* path);
// True when both paths exist and name one file (the same device and inode on Linux, the same
// volume serial and file ID on Windows), whatever their spelling, links or second names.
bool same_existing_file(const os_char* a, const os_char* b);
// The size of a file in bytes; 0 when it cannot be read.
std::uint64_t file_size(const os_char* path);
// Reads up to `capacity` bytes from the start of a file, opened for reading while others may
// read and write it; the count, or -1 when it cannot be opened or read.
long read_file_head(const os_char* path, unsigned char* buffer, std::size_t capacity);

// Settings made first thing at start: no system dialogs, the crash filter (crash.h) for faults
// that nothing else handles, no libraries from the current folder, and writes to a closed pipe
// that fail instead of ending the process.
void apply_process_settings();
void install_crash_filter();

// The folder for temporary files, ending with the path separator; false when there is none.
bool temporary_folder(os_string* folder);
// This process's id.
std::uint32_t current_process_id();

}  // namespace vortaline::media
