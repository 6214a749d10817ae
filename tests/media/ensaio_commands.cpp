#include "ensaio_commands.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "media/errors.h"
#include "media/job.h"
#include "media/output_file.h"
#include "media/protocol.h"
#include "media/system.h"

namespace vortaline::media::ensaio {
namespace {

bool always(const midia_arguments&) { return true; }

int start_partial(const os_string& final_path, os_string& partial) {
  partial = partial_path<os_char>(final_path);
  set_cleanup_path(partial);
  if (!create_small_file(partial))
    return record_error(err_saida_nao_gravou, 0x80070005, "não foi possível gravar «%s»", os_to_utf8(partial).c_str());
  return 0;
}

// A long job that writes a temporary file and stops only through check_stop.
int loop_job(const midia_arguments& a) {
  os_string partial;
  if (int e = start_partial(a.positional[0], partial)) return e;
  for (;;) {
    if (int stop = check_stop()) return stop;
    sleep_ms(20);
  }
}

// Writes the output and moves it into place.
int write_job(const midia_arguments& a) {
  os_string partial;
  if (int e = start_partial(a.positional[0], partial)) return e;
  if (int e = commit_output(partial, a.positional[0])) return e;
  print_line("ok saida=%s", os_to_utf8(a.positional[0]).c_str());
  return 0;
}

// Stuck inside a call that does not return (a read of a pipe nobody writes to).
int stuck_job(const midia_arguments& a) {
  os_string partial;
  if (int e = start_partial(a.positional[1], partial)) return e;
  if (!read_to_end(a.positional[0])) return record_error(err_entrada_ilegivel, 0, "leitura falhou");
  print_line("ok");
  return 0;
}

// Records an error with the HRESULT (hexadecimal) and the text repeated --quantas times.
int error_job(const midia_arguments& a) {
  std::string hex = os_to_utf8(a.positional[0]);
  unsigned long hr = std::strtoul(hex.c_str(), nullptr, 16);
  std::string text = os_to_utf8(a.positional[1]);
  std::string message;
  for (int i = 0; i < (a.quantas > 0 ? a.quantas : 1); ++i) message += text;
  return record_error(err_interno, static_cast<std::uint32_t>(hr), "%s", message.c_str());
}

// Comes back from its "call" just when the watchdog gives up on it (--altura ms after the grace
// period), records its own error and ends: exactly one of the two may print and set the code.
int race_job(const midia_arguments& a) {
  std::uint64_t until = deadline.load() + deadline_grace_ms + static_cast<std::uint64_t>(a.altura);
  while (tick_ms() <= until) {
  }
  return record_error(err_interno, 0, "o manipulador terminou");
}

// A fault that nothing handles, with a temporary file in place.
int crash_job(const midia_arguments& a) {
  os_string partial;
  if (int e = start_partial(a.positional[0], partial)) return e;
  volatile int* nowhere = nullptr;
  *nowhere = 1;
  return 0;
}

const command_row rows[] = {
    {VORTALINE_OS_TEXT("--ensaio-laco"), 1, always, 60, loop_job},
    {VORTALINE_OS_TEXT("--ensaio-gravar"), 1, always, 60, write_job},
    {VORTALINE_OS_TEXT("--ensaio-travar"), 2, always, 60, stuck_job},
    {VORTALINE_OS_TEXT("--ensaio-erro"), 2, always, 60, error_job},
    {VORTALINE_OS_TEXT("--ensaio-corrida"), 0, always, 60, race_job},
    {VORTALINE_OS_TEXT("--ensaio-falha"), 1, always, 60, crash_job},
};

}  // namespace

std::span<const command_row> commands() { return rows; }

}  // namespace vortaline::media::ensaio
