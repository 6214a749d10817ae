#include "media/crash.h"

#include <atomic>

#include "media/errors.h"
#include "media/job.h"
#include "media/system.h"
#include "media/system_texts.h"

namespace vortaline::media {
namespace {

std::atomic<job_control*> crash_job{nullptr};

}  // namespace

void set_crash_job(job_control* job) { crash_job.store(job); }

void crash_filter() {
  if (job_control* job = crash_job.load()) {
    // The watchdog is already ending the process with its own line: let it.
    if (!job->claim_ending(ending_owner::crash) && job->ending_claimed_by() == ending_owner::watchdog)
      for (;;) sleep_ms(1000);
    job->delete_cleanup_file();
  }
  clear_pending_error();
  // A record of its own: the state the faulting code was changing is not to be trusted.
  error_record record;
  format_error_record(record, err_interno, e_fail, platform_texts().converter_crashed);
  emit_error_record(record);
  terminate_process(err_interno);
}

}  // namespace vortaline::media
