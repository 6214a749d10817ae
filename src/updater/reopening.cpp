#include "updater/reopening.h"

#include <cstdio>

namespace vortaline::updater {

std::size_t build_confirmation_text(const intent& order, char (&buffer)[confirmation_text_capacity]) {
  int n = std::snprintf(buffer, sizeof buffer, "VORTALINE-CONFIRMADO 1\nbuildid %lld\nversao %.*s\n",
                        static_cast<long long>(order.buildid), static_cast<int>(order.versao.size()),
                        order.versao.data());
  if (n < 1 || static_cast<std::size_t>(n) >= sizeof buffer) return 0;
  return static_cast<std::size_t>(n);
}

bool confirmation_matches(std::string_view expected, std::string_view read, std::uint64_t last_write,
                          std::uint64_t wait_started) {
  return !expected.empty() && read == expected && last_write >= wait_started;
}

reopening_verdict reopen_verdict(bool confirmed, bool ended, std::uint32_t exit_code, bool late) {
  if (confirmed) return reopening_verdict::confirmada;
  if (ended) {
    switch (exit_code) {
      case 0:    // the application closed normally
      case 64:   // the application's own normal end
      case 203:  // the launcher handed the files to another instance...
      case 204:  // ...waited for another start in vain...
      case 205:  // ...found another installation open...
      case 207:  // ...or could not coordinate with one: the new version may never have run
        return reopening_verdict::prazo;
      default:
        return reopening_verdict::morreu;
    }
  }
  return late ? reopening_verdict::prazo : reopening_verdict::waiting;
}

std::string_view reopen_verdict_name(reopening_verdict verdict) {
  switch (verdict) {
    case reopening_verdict::confirmada: return "confirmada";
    case reopening_verdict::morreu: return "morreu";
    case reopening_verdict::prazo: return "prazo";
    case reopening_verdict::waiting: break;
  }
  return {};
}

std::optional<event_kind> order_for_verdict(reopening_verdict verdict) {
  switch (verdict) {
    case reopening_verdict::confirmada: return event_kind::commit;
    case reopening_verdict::morreu: return event_kind::undo;
    case reopening_verdict::prazo: return event_kind::keep;
    case reopening_verdict::waiting: break;
  }
  return std::nullopt;
}

confirmation_wait await_confirmation(reopening_system& system, tick_clock& clock, std::u16string_view confirmation_path,
                                     const intent& order, log_sink& log) {
  // Taken first: a confirmation written before this moment is a leftover of an earlier update.
  const std::uint64_t wait_started = system.system_time();
  confirmation_wait result;
  const std::size_t cut = confirmation_path.rfind(u'\\');
  const bool watching = cut != std::u16string_view::npos && system.watch_folder(confirmation_path.substr(0, cut));
  if (!watching) log.write("sem vigia na pasta da confirmação; vale só o processo e o prazo\r\n");
  if (!system.reopen()) {
    system.close();
    return result;
  }
  result.reopened = true;
  const std::uint64_t deadline = clock.now_ms() + confirmation_wait_ms;
  std::uint32_t exit_code = 0;
  for (;;) {
    const bool confirmed = system.confirmation_present(confirmation_path, order, wait_started);
    const bool ended = system.program_ended(exit_code);
    const std::uint64_t now = clock.now_ms();
    result.verdict = reopen_verdict(confirmed, ended, exit_code, now >= deadline);
    if (result.verdict != reopening_verdict::waiting) break;
    // Without a watch the file is looked at again when the program ends or the time is up.
    if (system.wait(now >= deadline ? 0 : deadline - now) == reopening_system::wait_result::failed) {
      result.verdict = reopening_verdict::prazo;  // a failed wait never undoes an update
      break;
    }
  }
  system.close();
  char line[128];
  const std::string_view name = reopen_verdict_name(result.verdict);
  int n = std::snprintf(line, sizeof line, "reabertura: %.*s (código %lu)\r\n", static_cast<int>(name.size()),
                        name.data(), static_cast<unsigned long>(exit_code));
  if (n > 0) log.write(std::string_view(line, static_cast<std::size_t>(n) < sizeof line ? n : sizeof line - 1));
  return result;
}

}  // namespace vortaline::updater
