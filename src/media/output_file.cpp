#include "media/output_file.h"

#include "media/errors.h"
#include "media/job.h"
#include "media/output_target.h"
#include "media/system.h"

namespace vortaline::media {

namespace {

int not_written(const os_string& final_path, std::uint32_t error) {
  std::string name = os_to_utf8(final_path);
  const char* shown = name.empty() && !final_path.empty() ? "?" : name.c_str();
  return record_error(err_saida_nao_gravou, hresult_from_win32(error), "não foi possível gravar «%s»", shown);
}

}  // namespace

int claim_temporary_file(job_control& job, const os_string& temporary, const char* not_created) {
  if (std::uint32_t error = claim_new_file(temporary.c_str()))
    return record_error(err_saida_nao_gravou, hresult_from_win32(error), "%s", not_created);
  job.set_cleanup_path(temporary);
  return 0;
}

int commit_output(job_control& job, const os_string& temporary, const os_string& final_path) {
  std::uint64_t budget_end = job.now_ms() + commit_budget_ms;
  std::uint64_t limit = job.deadline();
  if (limit != 0 && limit < budget_end) budget_end = limit;
  // The target may have become a device, a pipe or a folder while the command worked.
  if (int refused = refuse_output_not_a_file(final_path)) return refused;
  // The content reaches the disk before the name does: a power cut after the move must not
  // leave an empty or torn file under the final name.
  std::uint32_t error = flush_file(temporary.c_str());
  if (error) return not_written(final_path, error);
  for (int attempt = 1;; ++attempt) {
    error = move_file_replacing(temporary.c_str(), final_path.c_str());
    if (error == 0) {
      job.clear_cleanup_path();
      return 0;
    }
    if (!commit_error_retried(error) || attempt >= commit_max_attempts) break;
    std::uint64_t now = job.now_ms();
    if (now >= budget_end) break;
    if (int stop = job.check_stop()) return stop;
    std::uint64_t wait = commit_retry_wait_ms(attempt - 1);
    if (budget_end - now < wait) wait = budget_end - now;
    job.clock().wait_done(static_cast<std::uint32_t>(wait));
  }
  return not_written(final_path, error);
}

}  // namespace vortaline::media
