/*
 * Decides what a new start does: hand its files to a running instance, start the application, or
 * stop with a message. run_single_instance takes the mutex, starts networking and then acts on the
 * outcome of system.coordinate. wait_for_callback and report_of turn the application's call back
 * into a report, from which the two warn functions draw their answers. Everything outside is
 * reached through the interfaces passed in, so what is kept here is the order of steps and the
 * choice of result.
 */
#include "launcher/coordination.h"

#include "common/exit_codes.h"
#include "launcher/launch_texts.h"
#include "launcher/messages.h"

namespace vortaline::launcher {

// Offers the batch to the instances found, in turn, until one accepts. If none does but one was
// closing or being replaced, it waits for that one, scans again and makes one more round.
coordination_outcome coordinate_start(coordination_system& system, const file_batch& batch) {
  instance_scan scan = system.scan_instances();
  if (scan.entries.empty()) {
    return scan.other_folder ? coordination_outcome::other_folder : coordination_outcome::none_running;
  }

  // An instance that is being replaced (or closes while we talk to it) is held back, to be
  // waited for: its successor, or a new start, then gets the files.
  std::unique_ptr<instance_process> held_back;
  coordination_outcome outcome = coordination_outcome::not_answering;
  for (instance_entry& entry : scan.entries) {
    reply_kind reply = system.hand_off(entry, batch);
    if (reply == reply_kind::accepted) {
      outcome = coordination_outcome::delivered;
      break;
    }
    // Only the first such instance is kept to wait for, but the later ones are still offered the
    // files above.
    if (held_back) continue;
    // An unrecognised reply counts as closing only if the process ends within closing_probe_ms.
    if (reply == reply_kind::swapping ||
        (reply == reply_kind::unrecognised && entry.process->ends_within(closing_probe_ms))) {
      held_back = std::move(entry.process);
    }
  }
  scan.entries.clear();
  if (outcome == coordination_outcome::delivered || !held_back) return outcome;

  // The result is not needed: the new scan decides, whether or not the wait ran out.
  held_back->ends_within(replacement_wait_ms);
  instance_scan again = system.scan_instances();
  if (again.entries.empty()) {
    // Nothing is found but the old process still lives, so reporting none_running would start a
    // second instance beside it.
    if (!held_back->ends_within(0)) return coordination_outcome::not_answering;
    return again.other_folder ? coordination_outcome::other_folder : coordination_outcome::none_running;
  }
  bool swapping = false;
  for (instance_entry& entry : again.entries) {
    reply_kind reply = system.hand_off(entry, batch);
    if (reply == reply_kind::accepted) return coordination_outcome::delivered;
    swapping = swapping || reply == reply_kind::swapping;
  }
  return swapping ? coordination_outcome::closing : outcome;
}

std::uint32_t run_single_instance(launch_system& system, const file_batch& batch) {
  std::uint32_t error = 0;
  switch (system.create_mutex(error)) {
    case mutex_creation::created: break;
    case mutex_creation::access_denied:
      system.show(messages::other_rights_open, box_icon::error);
      return exit_coordination_failed;
    case mutex_creation::failed:
      system.show(coordination_failed_text(error), box_icon::error);
      return exit_coordination_failed;
  }
  switch (system.wait_mutex(mutex_wait_ms, error)) {
    case mutex_wait::acquired:
    case mutex_wait::abandoned:  // a launcher died owning it: take over
      break;
    case mutex_wait::timed_out:
      system.show(messages::start_busy, box_icon::error);
      return exit_start_busy;
    case mutex_wait::failed:
      system.show(wait_failed_text(error), box_icon::error);
      return exit_coordination_failed;
  }
  if (!system.start_networking()) {
    // The mutex is given up before the box is shown, so that another launcher need not wait for
    // the user to close it.
    system.release_mutex();
    system.show(messages::networking_unavailable, box_icon::error);
    return exit_start_failed;
  }

  coordination_outcome outcome = system.coordinate(batch);
  // The mutex is still held when the start begins; otherwise a second launcher could also find
  // nothing running and start its own.
  if (outcome == coordination_outcome::none_running) return system.start_application(batch);
  system.release_mutex();
  switch (outcome) {
    case coordination_outcome::delivered:
      if (batch.left_out() == 0) return exit_ok;
      system.show(files_left_out_text(batch.left_out(), batch.accepted() > 0), box_icon::warning);
      return exit_files_not_delivered;
    case coordination_outcome::other_folder:
      system.show(messages::other_install_open, box_icon::error);
      return exit_other_install_open;
    case coordination_outcome::closing:
      system.show(closing_text(batch.named()), box_icon::error);
      return exit_files_not_delivered;
    case coordination_outcome::not_answering:
    case coordination_outcome::none_running:
      break;
  }
  system.show(not_answering_text(batch.named()), box_icon::error);
  return exit_files_not_delivered;
}

callback_outcome wait_for_callback(callback_system& system, std::uint32_t limit_ms) {
  callback_outcome outcome;
  const std::uint64_t deadline = system.clock().now_ms() + limit_ms;
  for (;;) {
    std::uint64_t now = system.clock().now_ms();
    if (now >= deadline) break;
    // The wait gets only the time left, so failed exchanges share one limit: with 1000 ms and a
    // bad connection at 300, the next wait is 700. The difference is at most limit_ms and fits 32
    // bits.
    if (system.wait(static_cast<std::uint32_t>(deadline - now)) != callback_wake::connection) break;
    std::optional<readiness_result> exchange = system.accept_and_exchange();
    if (exchange && exchange->passed) {
      outcome.called_back = true;
      outcome.reply = exchange->reply;
      break;
    }
  }
  return outcome;
}

start_report report_of(const callback_outcome& outcome, const file_batch& batch) {
  start_report report;
  report.delivered = outcome.called_back && outcome.reply == reply_kind::accepted;
  report.refused = outcome.called_back && outcome.reply == reply_kind::refused;
  // -1 keeps "not delivered" apart from a delivery of 0 files.
  report.delivered_count = report.delivered ? batch.accepted() : -1;
  return report;
}

bool warn_slow_start(const start_report& report, const file_batch& batch, bool still_running) {
  // A refusal is an answer too, so it does not count as a slow start; neither does a process that
  // has ended.
  return still_running && batch.accepted() > 0 && !report.delivered && !report.refused;
}

bool warn_files_left_out(const start_report& report, const file_batch& batch) {
  return batch.left_out() > 0 && !report.refused;
}

// Only 0 and 64 are not crashes: clearing bit 6 leaves 0 for those two, while 65 leaves 1.
bool is_crash_code(std::uint32_t code) { return (code & ~0x40u) != 0; }

}  // namespace vortaline::launcher
