#pragma once
// The crash filter: a fault that nothing handled ends the run with the INTERNO line and exit
// code 12, after deleting the job's temporary file.
namespace vortaline::media {
[[noreturn]] void crash_filter();
}
