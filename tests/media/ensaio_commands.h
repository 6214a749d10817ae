#pragma once
// Commands of the converter's test build: jobs that loop, get stuck in a read, race the watchdog
// or crash, so that the tests can drive the watchdogs, the cancellation and the exits of the
// real program.
#include <span>

#include "media/dispatch.h"

namespace vortaline::media::ensaio {

std::span<const command_row> commands();

// Provided by each platform's entry file.
bool create_small_file(const os_string& path);
// Opens `path` and reads it to its end; a pipe nobody writes to blocks here.
bool read_to_end(const os_string& path);
// A fault that nothing handles (an access violation).
void cause_fault();

}  // namespace vortaline::media::ensaio
