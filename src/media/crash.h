#pragma once
// The crash filter: a fault that nothing handled ends the run with the INTERNO line and exit
// code 12, after deleting the job's temporary file.
namespace vortaline::media {

class job_control;

// The job whose temporary file the filter deletes and whose end it claims; set by the dispatch
// once the job exists (before that, a fault has neither).
void set_crash_job(job_control* job);

[[noreturn]] void crash_filter();

}  // namespace vortaline::media
