/*
 * Carries one run from its raw arguments to the end of the process. The first argument alone picks
 * a row early, so the protocol stream is settled before the parser can report an error; the fully
 * matched row then supplies the handler. The deadline is set before the watchdog thread starts,
 * and the output and platform checks stand before the handler. The resulting code goes through
 * exit_sequence, which competes with the watchdog for the right to end the process.
 */
#include "media/dispatch.h"

#include "media/crash.h"
#include "media/errors.h"
#include "media/job.h"
#include "media/output_target.h"
#include "media/platform/loading.h"
#include "media/platform_start.h"
#include "media/protocol.h"
#include "media/system.h"

namespace vortaline::media {
namespace {

// The converter's own rows are tried before `extra`, so an extra row cannot displace one that also
// fits. A pointer into `extra` is valid only as long as the caller's array.
template <typename Predicate>
const command_row* first_row(std::span<const command_row> extra, Predicate fits) {
  for (const command_row* row : midia_commands())
    if (fits(*row)) return row;
  for (const command_row& row : extra)
    if (fits(row)) return &row;
  return nullptr;
}

[[noreturn]] void exit_sequence(job_control& job, int result) {
  signal_done_event();
  if (!job.claim_ending(ending_owner::exit_sequence)) {
    // The watchdog is ending the process with its own line and code.
    for (;;) sleep_ms(1000);
  }
  if (result != 0) {
    // Deleting first means the temporary file is already gone when the error line is read.
    job.delete_cleanup_file();
    emit_error_line();
  }
  stop_media_platform();
  exit_process(result);
}

[[noreturn]] void usage_error_exit() {
  int code = record_error(err_uso, 0, "%s", usage_text());
  emit_error_line();
  exit_process(code);
}

// A command that runs at once (the version, the vault): its result is the exit code.
[[noreturn]] void run_immediate(job_control& job, const command_row* row, const midia_arguments& parsed) {
  if (!row || !row->handler) usage_error_exit();
  int result = row->handler(job, parsed);
  if (result != 0) emit_error_line();
  exit_process(result);
}

}  // namespace

const command_row* match_command(const midia_arguments& parsed, std::span<const command_row> extra) {
  return first_row(extra, [&](const command_row& row) {
    // A negative count accepts any number of positionals. The condition runs last: --video with
    // two paths and --kbps-video 40 passes name and count but fits no row, because its condition
    // asks for 50.
    return parsed.command == row.command && (row.positional < 0 || parsed.positional_count == row.positional) &&
           (!row.condition || row.condition(parsed));
  });
}

const command_row* named_command(const os_string& command, std::span<const command_row> extra) {
  return first_row(extra, [&](const command_row& row) { return command == row.command; });
}

std::int32_t time_limit_s(const midia_arguments& parsed, const command_row* row) {
  if (parsed.prazo >= 1) return parsed.prazo;
  return row ? row->default_limit_s : unknown_command_limit_s;
}

void run_midia(std::span<const os_string> args, std::span<const command_row> extra) {
  apply_process_settings();
  if (args.empty()) usage_error_exit();
  const command_row* named = named_command(args[0], extra);
  // Must precede the parsing, whose error line has to go to this command's stream.
  if (named && named->stream == protocol_stream::standard_error) use_stderr_for_protocol();

  midia_arguments parsed;
  parse_result parse = parse_midia_arguments(args, parsed);
  if (!parse.ok) {
    std::string name = os_to_utf8(parse.bad_argument);
    int code = record_error(err_uso, 0, "argumento inválido: %s", name.c_str());
    emit_error_line();
    exit_process(code);
  }

  // The run's one job; the process ends before run_midia returns, so it outlives every thread.
  static job_control job(system_job_clock());
  set_crash_job(&job);
  const command_row* row = match_command(parsed, extra);
  // Leaves before any deadline or thread exists. `named` decides this but `row` supplies the
  // handler, so wrong arguments to an immediate command end as a usage error.
  if (named && named->immediate) run_immediate(job, row, parsed);
  if (row) named = row;

  std::int32_t limit_s = time_limit_s(parsed, named);
  create_done_event();
  // Widened before multiplying: a large --prazo in milliseconds would not fit in 32 bits.
  job.set_deadline(job.now_ms() + static_cast<std::uint64_t>(limit_s) * 1000u);
  if (done_event_exists()) start_thread(watchdog_thread, &job);
  if (parsed.cancel_by_stdin) start_thread(stdin_cancel_thread, &job);
  if (named && named->frame_window) job.set_frame_window(static_cast<std::uint64_t>(limit_s) * 1000u);

  int result;
  if (!row || !row->handler)
    result = record_error(err_uso, 0, "%s", usage_text());
  else if (row->output_argument >= 0 &&
           ((result = refuse_output_that_is_input(parsed.positional[row->input_argument],
                                                  parsed.positional[row->output_argument])) != 0 ||
            (result = refuse_output_not_a_file(parsed.positional[row->output_argument])) != 0)) {
    // Nothing was read or written: neither the input, nor a device, a pipe or a folder is replaced.
  } else if (row->needs_media_platform && (result = require_media_platform()) != 0) {
    // The platform did not start: its error ends the run.
  } else
    result = row->handler(job, parsed);
  exit_sequence(job, result);
}

}  // namespace vortaline::media
