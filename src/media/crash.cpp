#include "media/crash.h"

#include "media/errors.h"
#include "media/job.h"
#include "media/system.h"
#include "media/system_texts.h"

namespace vortaline::media {

void crash_filter() {
  // The watchdog is already ending the process with its own line: let it.
  if (!claim_ending(ending_owner::crash) && ending_claimed_by() == ending_owner::watchdog)
    for (;;) sleep_ms(1000);
  delete_cleanup_file();
  clear_pending_error();
  // A record of its own: the state the faulting code was changing is not to be trusted.
  error_record record;
  format_error_record(record, err_interno, e_fail, platform_texts().converter_crashed);
  emit_error_record(record);
  terminate_process(err_interno);
}

}  // namespace vortaline::media
