#include "media/dispatch.h"

#include "media/audio_decoding.h"
#include "media/errors.h"
#include "media/job.h"
#include "media/platform/loading.h"
#include "media/protocol.h"
#include "media/system.h"

namespace vortaline::media {

const char usage_text[] =
    "uso: vortaline-mídia --sondar | --versão | --info <arq> | --duração <arq> | --video <entrada> <saida> "
    "--lado N --kbps-video N --kbps-audio N [--hardware] | --aac <entrada.wav> <saida.m4a> --kbps N | "
    "--decodificar-audio <entrada> <saida.wav> --canais N --taxa N | --imagem-info <arq> | "
    "--miniaturas <arq> --quantas N --altura N | --quadros <arq> --inicio-ms N --largura N | "
    "--imagem <entrada> <saida.png> [--quadro N] [--maior-lado N] | --proteger | --desproteger "
    "(entrada padrão)  (opções: --prazo S, --cancelar-por-stdin)";

const char version_text[] = "10.1.0.0";

namespace {

bool always(const midia_arguments&) { return true; }
bool video_condition(const midia_arguments& a) { return a.kbps_video_present && a.kbps_video >= 50; }
bool aac_condition(const midia_arguments& a) { return a.kbps_present; }
bool decode_condition(const midia_arguments& a) { return a.canais >= 1 && a.taxa >= 1; }
bool thumbnails_condition(const midia_arguments& a) { return a.quantas >= 1; }

// Handlers that are not part of this build yet stay nullptr: their commands end as the usage
// error until they are added.
const command_row own_commands[] = {
    {VORTALINE_OS_TEXT("--sondar"), -1, always, 40, nullptr},
    {VORTALINE_OS_TEXT("--info"), 1, always, 60, nullptr},
    {VORTALINE_OS_TEXT("--duracao"), 1, always, 60, nullptr},
    {VORTALINE_OS_TEXT("--video"), 2, video_condition, 21600, nullptr},
    {VORTALINE_OS_TEXT("--aac"), 2, aac_condition, 21600, nullptr},
    {VORTALINE_OS_TEXT("--decodificar-audio"), 2, decode_condition, 21600, decode_audio_command},
    {VORTALINE_OS_TEXT("--miniaturas"), 1, thumbnails_condition, 900, nullptr},
    {VORTALINE_OS_TEXT("--quadros"), 1, always, 21600, nullptr},
    {VORTALINE_OS_TEXT("--imagem-info"), 1, always, 60, nullptr},
    {VORTALINE_OS_TEXT("--imagem"), 2, always, 60, nullptr},
};

const command_row* match_in(const midia_arguments& parsed, std::span<const command_row> rows) {
  for (const auto& row : rows) {
    if (parsed.command != row.command) continue;
    if (row.positional >= 0 && parsed.positional_count != row.positional) continue;
    if (!row.condition(parsed)) continue;
    return &row;
  }
  return nullptr;
}

// The first row that names the command, whatever its positional count and conditions: its
// default limit applies even when the run ends as a usage error.
const command_row* named_in(const midia_arguments& parsed, std::span<const command_row> rows) {
  for (const auto& row : rows)
    if (parsed.command == row.command) return &row;
  return nullptr;
}

[[noreturn]] void exit_sequence(int result) {
  signal_done_event();
  if (!claim_ending(ending_owner::exit_sequence)) {
    // The watchdog is ending the process with its own line and code.
    for (;;) sleep_ms(1000);
  }
  if (result != 0) {
    delete_cleanup_file();
    emit_error_line();
  }
  shutdown_media_foundation();
  exit_process(result);
}

[[noreturn]] void usage_error_exit() {
  int code = record_error(err_uso, 0, "%s", usage_text);
  emit_error_line();
  exit_process(code);
}

bool is_vault_command(const os_string& command) {
  return command == VORTALINE_OS_TEXT("--proteger") || command == VORTALINE_OS_TEXT("--desproteger");
}

}  // namespace

std::span<const command_row> midia_commands() { return own_commands; }

const command_row* match_command(const midia_arguments& parsed, std::span<const command_row> rows) {
  return match_in(parsed, rows);
}

std::int32_t time_limit_s(const midia_arguments& parsed, const command_row* row) {
  if (parsed.prazo >= 1) return parsed.prazo;
  return row ? row->default_limit_s : unknown_command_limit_s;
}

void run_midia(std::span<const os_string> args, std::span<const command_row> extra) {
  apply_process_settings();
  if (args.empty()) usage_error_exit();
  if (args[0] == VORTALINE_OS_TEXT("--miniaturas") || args[0] == VORTALINE_OS_TEXT("--quadros")) use_stderr_for_protocol();

  midia_arguments parsed;
  parse_result parse = parse_midia_arguments(args, parsed);
  if (!parse.ok) {
    std::string name = os_to_utf8(parse.bad_argument);
    int code = record_error(err_uso, 0, "argumento inválido: %s", name.c_str());
    emit_error_line();
    exit_process(code);
  }

  if (parsed.command == VORTALINE_OS_TEXT("--versao")) {
    print_line("vortaline-midia %s", version_text);
    exit_process(0);
  }
  if (is_vault_command(parsed.command)) {
    // The vault runs without a time limit, threads or media components; it is not part of this
    // build yet, and with a positional argument it is a usage error anyway.
    usage_error_exit();
  }

  const command_row* row = match_in(parsed, midia_commands());
  if (!row) row = match_in(parsed, extra);
  const command_row* named = row ? row : named_in(parsed, midia_commands());
  if (!named) named = named_in(parsed, extra);

  std::int32_t limit_s = time_limit_s(parsed, named);
  create_done_event();
  deadline.store(tick_ms() + static_cast<std::uint64_t>(limit_s) * 1000u);
  if (done_event_exists()) start_thread(watchdog_thread);
  if (parsed.cancel_by_stdin) start_thread(stdin_cancel_thread);
  if (parsed.command == VORTALINE_OS_TEXT("--quadros")) frame_window_ms.store(static_cast<std::uint64_t>(limit_s) * 1000u);

  int result;
  if (row && row->handler)
    result = row->handler(parsed);
  else
    result = record_error(err_uso, 0, "%s", usage_text);
  exit_sequence(result);
}

}  // namespace vortaline::media
