/*
 * Drives one update from reading the intent to recording its outcome. The run connects to the
 * application, opens a listener, starts the applier with the listener's port and a new secret, and
 * relays the applier's events to the application. Once the swap is applied, it waits for the
 * reopened version's confirmation and sends the applier an order. From the moment the application
 * is connected, each way out goes through end_before_applier or end, which try to write the
 * outcome record before they drop the connections. When the applier's word is missing, its exit
 * code and the journal help decide what is recorded.
 */
#include "updater/orchestrator.h"

#include <cstdarg>
#include <cstdio>

#include "common/exit_codes.h"
#include "common/fixed_text.h"
#include "common/utf8_strict.h"
#include "common/windows_errors.h"
#include "installation/internal_command.h"
#include "updater/channel_exchange.h"

namespace vortaline::updater {

std::size_t format_outcome_record(const intent& order, std::string_view desfecho, std::string_view motivo,
                                  const utc_time& when, char (&out)[outcome_record_capacity]) {
  // The views need not end in a NUL, so each is passed with its length through %.*s.
  int n = std::snprintf(out, sizeof out,
                        "{\"desfecho\":\"%.*s\",\"versao_alvo\":\"%.*s\",\"buildid\":%lld,\"motivo\":\"%.*s\","
                        "\"horario\":\"%04u-%02u-%02uT%02u:%02u:%02uZ\"}\n",
                        static_cast<int>(desfecho.size()), desfecho.data(), static_cast<int>(order.versao.size()),
                        order.versao.data(), static_cast<long long>(order.buildid), static_cast<int>(motivo.size()),
                        motivo.data(), when.year, when.month, when.day, when.hour, when.minute, when.second);
  // snprintf returns the length it needed, so a value equal to the buffer size already means a cut
  // text. A cut record is dropped whole: the caller gets 0 and an empty string.
  if (n < 1 || static_cast<std::size_t>(n) >= sizeof out) {
    out[0] = '\0';
    return 0;
  }
  return static_cast<std::size_t>(n);
}

// Explains a failed run by what the journal shows. A state that would block the next start, such
// as REVERTENDO or an unreadable journal, comes first; then APLICADO means the new version stayed;
// the other states, such as no journal or REVERTIDO, count as a coherent tree.
std::string_view journal_reason(journal_state state) {
  if (state_blocks_start(state) != gate_decision::open) return motivo::pre_voo_208;
  if (state == journal_state::aplicado) return motivo::versao_nova_mantida;
  return motivo::arvore_coerente;
}

namespace {

constexpr std::uint32_t still_running_reported = 258;  // what the application hears for a running applier

struct outcome {
  std::string_view desfecho;
  std::string_view motivo;
  std::uint32_t code = exit_update_refused;
};

// One run of the sequence: what it has learnt and holds so far.
class orchestration {
 public:
  // Keeps a reference and a view, so the host and the intent path must outlive the run.
  orchestration(orchestrator_host& host, std::u16string_view intent_path) : host_(host), intent_path_(intent_path) {}

  std::uint32_t run() {
    host_.log_open();
    // Without an intent there is no path to write a record to, hence the early end.
    if (!read_intent()) return end_early(exit_invalid_command);
    log(orchestrator_log::update_to, static_cast<int>(order_.versao.size()), order_.versao.data(),
        static_cast<long long>(order_.buildid));

    // The secret is passed by its fixed length, not up to a terminator.
    status_ = host_.connect_status(order_.porta, std::string_view(order_.segredo, intent_secret_digits));
    if (!status_) {
      log(orchestrator_log::application_silent);
      return end_early(exit_channel_failed);
    }

    // Settled before the listener and the applier exist, so a refusal has neither to close.
    const install_location location = host_.classify_install_location();
    if (location == install_location::unprotected) {
      log(orchestrator_log::folder_not_protected);
      tell(event_kind::elevation_failed, folder_not_protected_code);
      return end_before_applier({desfecho::elevacao_falhou, motivo::pasta_nao_protegida, exit_elevation_failed});
    }
    // The per-user case is only logged here; it takes effect below, where the applier is started
    // without elevation.
    if (location == install_location::per_user) {
      log(orchestrator_log::per_user_install);
    }

    // The listener comes before the applier because its port goes on the applier's command line.
    std::uint16_t port = 0;
    std::uint32_t listen_error = 0;
    if (!host_.open_listener(port, listen_error)) {
      log(orchestrator_log::no_listener, static_cast<int>(listen_error));
      tell(event_kind::elevation_failed, listen_error);
      return end_before_applier({desfecho::elevacao_falhou, motivo::canal_local, exit_elevation_failed});
    }

    const std::string secret = host_.new_secret();
    const std::uint32_t start_error = start_applier(location == install_location::protected_folder, port, secret);
    if (start_error != 0) {
      log(orchestrator_log::elevation_refused, static_cast<unsigned long>(start_error));
      // Starts as pending for lack of permission, which fits a denied or cancelled elevation. Any
      // other error, such as the 24 for a command line that does not fit, changes the outcome to a
      // failed elevation. The exit code is the same in the three cases.
      outcome refused{desfecho::pendente_sem_admin, motivo::uac, exit_elevation_failed};
      if (start_error == error_access_denied) {
        tell(event_kind::no_permission);
      } else if (start_error == error_cancelled) {
        tell(event_kind::uac_refused);
      } else {
        tell(event_kind::elevation_failed, start_error);
        refused.desfecho = desfecho::elevacao_falhou;
      }
      host_.close_listener();
      return end_before_applier(refused);
    }
    // Tells end() that there is a process whose exit code it must collect and which it must close.
    applier_started_ = true;

    const applier_connection accepted = host_.accept_applier(secret, applier_);
    if (accepted != applier_connection::accepted) return end(applier_without_channel(accepted));
    return end(follow_applier());
  }

 private:
  // The format is argument 2 and its values start at 3 because `this` counts as argument 1, which
  // lets the compiler check the calls. Entries are clipped to the 1,024-byte buffer, and one of
  // length 0 is not passed on.
  void log(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char entry[1024];
    va_list args;
    va_start(args, format);
    const std::size_t length = vformat_clipped(entry, sizeof entry, format, args);
    va_end(args);
    if (length == 0) return;
    host_.log(std::string_view(entry, length));
  }

  // An event of the orchestrator's own, or one relayed, to the application. The application may
  // already have closed (it must, after PRONTO-PARA-TROCAR), so a failed send changes nothing.
  void tell(event_kind kind, std::uint64_t value = 0) {
    if (status_) send_event(*status_, kind, value);
  }

  bool read_intent() {
    const intent_result read = host_.read_intent(intent_path_, intent_bytes_, order_);
    if (read != intent_result::ok) {
      const char* name = read == intent_result::unreadable ? orchestrator_log::unreadable_intent : intent_error_name(read);
      log(orchestrator_log::intent_refused, name);
      return false;
    }
    // Both paths are decoded before anyone is contacted, so a bad one cannot surface after the
    // swap, when the record and the confirmation need them.
    if (!decode_path(order_.resultado, resultado_) || !decode_path(order_.pendente, pendente_)) {
      log(orchestrator_log::intent_path_unreadable);
      return false;
    }
    return true;
  }

  static bool decode_path(std::string_view utf8, std::u16string& out) {
    char16_t units[intent_path_room];
    std::ptrdiff_t n = utf8_to_utf16_strict(utf8, units, intent_path_room);
    // A negative count marks a failed conversion, and `out` then keeps its old value. Otherwise n
    // is the number of UTF-16 units.
    if (n < 0) return false;
    out.assign(units, static_cast<std::size_t>(n));
    return true;
  }

  // The applier's command line: the intent path exactly as this run received it, the listener's
  // port and the secret; a line that does not fit counts as a start failed with error 24.
  std::uint32_t start_applier(bool elevated, std::uint16_t port, const std::string& secret) {
    // Widens character by character, which is right only for an ASCII secret.
    const std::u16string secret_units(secret.begin(), secret.end());
    const std::u16string line = installation::internal_command_line(
        {installation::internal_mode::applier, intent_path_, port, secret_units});
    if (line.empty()) return error_bad_length;
    return host_.start_applier(elevated, line);
  }

  // Ends a run whose applier was started but never became a usable connection. An applier known to
  // have ended is asked for its code without waiting; one that is merely late gets up to
  // applier_exit_wait_ms. If it is still running after that, the application hears 258 instead of
  // the internal marker.
  outcome applier_without_channel(applier_connection accepted) {
    const bool ended = accepted == applier_connection::applier_ended;
    log(orchestrator_log::applier_without_channel, ended ? orchestrator_log::ended_before_connecting : orchestrator_log::not_connected_in_time);
    const std::uint32_t code = host_.applier_exit_code(ended ? 0 : applier_exit_wait_ms);
    log(orchestrator_log::applier_code, static_cast<unsigned long>(code));
    tell(event_kind::elevation_failed, code == exit_code_still_running ? still_running_reported : code);
    return {desfecho::elevacao_falhou, motivo::aplicador_sem_canal, exit_channel_failed};
  }

  // Phases 0 and 1: every accepted event goes on to the application; the applier's refusals and
  // failures end the run here, APLICADO leads to the reopening and the order.
  outcome follow_applier() {
    channel_phase phase = channel_phase::started;
    bool ready = false;
    for (;;) {
      // receive_in_phase moves `phase` on, so the earlier value is kept for the test below and for
      // the log of a broken exchange.
      const channel_phase before = phase;
      event_receipt got = receive_in_phase(*applier_, host_.clock(), phase);
      if (before == channel_phase::ended) {
        // An applier that reported an elevation failure of its own ended the exchange: whatever
        // comes next is out of order.
        got = receive_event(*applier_, host_.clock(), next_event_wait_ms);
        // Even a well-formed event is turned into a failure here, so the loop always leaves
        // through broken_exchange once the exchange has ended.
        if (got.status == receipt::received) got.status = receipt::out_of_order;
      }
      if (got.status != receipt::received) {
        const char* cause = got.status == receipt::none        ? orchestrator_log::no_answer
                            : got.status == receipt::malformed ? orchestrator_log::unreadable_line
                                                               : orchestrator_log::out_of_order;
        return broken_exchange(before, cause, ready);
      }
      log(orchestrator_log::applier_event, static_cast<int>(got.event.kind));
      // Relayed before the switch, so the application also hears the events that end the run.
      tell(got.event.kind, got.event.value);
      switch (got.event.kind) {
        // Unlike in_use and undone below, a refusal does not reopen the application.
        case event_kind::failed:
          return {desfecho::recusado, motivo::pacote, exit_update_refused};
        case event_kind::in_use:
          host_.reopen();
          return {desfecho::pendente_em_uso, motivo::nenhum, exit_files_in_use};
        case event_kind::undone:
          host_.reopen();
          return {desfecho::falhou_desfeito, motivo::troca, exit_update_undone};
        case event_kind::ready_to_swap:
          // Remembered for broken_exchange: from here on the swap may have begun, and a lost
          // channel no longer means an untouched installation.
          ready = true;
          break;
        default:
          break;
      }
      // The applied event has no case of its own; the phase it leads to is what ends the loop.
      if (phase == channel_phase::applied) return order_and_finish();
    }
  }

  // Finds an outcome when the applier's events stop or make no sense. Before `ready` the run
  // counts as interrupted and the application is told of a failure. After it, the exit code
  // decides if it says files in use or update undone. Otherwise the journal supplies the reason:
  // an applier that dies with COMPROMETIDO in the journal gives falhou_nao_desfeito with
  // pre_voo_208.
  outcome broken_exchange(channel_phase phase, const char* cause, bool ready) {
    // Waiting for the exit code first gives the applier time to finish before the journal is read
    // below.
    const std::uint32_t code = host_.applier_exit_code(applier_exit_wait_ms);
    log(orchestrator_log::channel_ended, static_cast<int>(phase), cause,
        static_cast<unsigned long>(code));
    if (!ready) {
      tell(event_kind::failed, static_cast<std::uint64_t>(failure_reason::journal));
      return {desfecho::interrompido, motivo::nenhum, exit_update_refused};
    }
    if (code == exit_files_in_use) {
      host_.reopen();
      return {desfecho::pendente_em_uso, motivo::nenhum, exit_files_in_use};
    }
    if (code == exit_update_undone) {
      host_.reopen();
      return {desfecho::falhou_desfeito, motivo::nenhum, exit_update_undone};
    }
    return {desfecho::falhou_nao_desfeito, journal_reason(host_.read_journal_state()), exit_update_not_undone};
  }

  // After APLICADO: reopen, decide, order, and read the applier's last word.
  outcome order_and_finish() {
    const confirmation_wait wait = host_.await_confirmation(order_, pendente_);
    event_kind order = event_kind::keep;
    // Keep is the fallback: if the application did not reopen, or the verdict maps to no order,
    // the applier is told neither to commit nor to revert.
    if (wait.reopened) order = order_for_verdict(wait.verdict).value_or(event_kind::keep);
    // Whichever order was due, a failed send is recorded as awaiting confirmation, and the
    // applier's last event is not read.
    if (!send_event(*applier_, order, 0)) {
      log(orchestrator_log::order_not_delivered);
      return {desfecho::aguardando_confirmacao, motivo::sem_ordem, exit_ok};
    }

    // An order with no defined next phase is followed as keeping, so there is always a phase to
    // check the reply against.
    channel_phase phase = next_phase(channel_phase::applied, order).value_or(channel_phase::keeping);
    const event_receipt last = receive_in_phase(*applier_, host_.clock(), phase);
    // An out-of-order event was still readable, so it is logged, but `accepted` below stays false
    // and its kind decides nothing.
    const bool parsed = last.status == receipt::received || last.status == receipt::out_of_order;
    if (parsed) {
      log(orchestrator_log::applier_last_event, static_cast<int>(last.event.kind));
    } else {
      log(orchestrator_log::applier_no_last_event);
    }
    const bool accepted = last.status == receipt::received;
    const event_kind final_kind = last.event.kind;

    // Stands before the tests of the reply: a failed reopening sets the outcome whatever the
    // applier answered.
    if (!wait.reopened) return {desfecho::aguardando_confirmacao, motivo::reabertura_falhou, exit_start_failed};
    if (accepted && final_kind == event_kind::committed) return {desfecho::atualizado, motivo::nenhum, exit_ok};
    if (accepted && final_kind == event_kind::kept) {
      // Kept in reply to a commit still counts as updated, with the clean-up pending. After any
      // other order it means that the confirmation is still awaited.
      if (order == event_kind::commit) return {desfecho::atualizado, motivo::faxina_pendente, exit_ok};
      return {desfecho::aguardando_confirmacao, motivo::prazo, exit_ok};
    }
    // The swap was undone, so the application is opened again from the restored files.
    if (accepted && final_kind == event_kind::reverted) {
      host_.reopen();
      return {desfecho::falhou_desfeito, motivo::nova_nao_abriu, exit_update_undone};
    }
    // No usable reply from here on. After a commit or a keep the new version stays in place, so
    // both end with exit_ok; what remains below follows an order that was neither of them.
    if (order == event_kind::commit) return {desfecho::atualizado, motivo::sem_confirmacao_do_aplicador, exit_ok};
    if (order == event_kind::keep) {
      return {desfecho::aguardando_confirmacao, motivo::sem_confirmacao_do_aplicador, exit_ok};
    }
    // The value of the failure separates an undo that was left incomplete from one that did not
    // start, which the next test covers.
    if (accepted && final_kind == event_kind::failed && last.event.value == static_cast<std::uint64_t>(failure_reason::reversal)) {
      return {desfecho::falhou_nao_desfeito, motivo::reversao_incompleta, exit_update_not_undone};
    }
    if (accepted && final_kind == event_kind::failed && last.event.value == static_cast<std::uint64_t>(failure_reason::journal)) {
      return {desfecho::falhou_nao_desfeito, motivo::reversao_nao_iniciada, exit_update_not_undone};
    }
    // The journal chooses only the reason here. Even REVERTIDO, which gives arvore_coerente, is
    // recorded as falhou_nao_desfeito.
    return {desfecho::falhou_nao_desfeito, journal_reason(host_.read_journal_state()), exit_update_not_undone};
  }

  // A record that cannot be formatted or written is only logged, and the run's exit code stays as
  // decided. An error of 0 in that log can mean that the text did not fit.
  void record(std::string_view d, std::string_view m) {
    char line[outcome_record_capacity];
    const std::size_t length = format_outcome_record(order_, d, m, host_.utc_now(), line);
    std::uint32_t error = 0;
    if (length > 0 && host_.write_outcome(resultado_, std::string_view(line, length), error)) {
      log(orchestrator_log::outcome_written, static_cast<int>(d.size()), d.data(), static_cast<int>(m.size()), m.data());
    } else {
      log(orchestrator_log::outcome_not_written, static_cast<unsigned long>(error));
    }
  }

  // Before any record can exist: no intent, or no application to tell.
  std::uint32_t end_early(std::uint32_t code) {
    host_.log_close();
    return code;
  }

  // Refused before an applier ran: the record, and nothing to wait for.
  std::uint32_t end_before_applier(const outcome& o) {
    // Recorded before the status connection goes, so the attempt to write the outcome is over by
    // the time the application loses the channel.
    record(o.desfecho, o.motivo);
    status_.reset();
    host_.log_close();
    return o.code;
  }

  // The order matters: the record comes first, so a slow applier cannot delay it; then this side
  // lets go of the applier's channel, so that the applier is not waited for while the channel is
  // still held; the process is closed only after its exit code has been read.
  std::uint32_t end(const outcome& o) {
    record(o.desfecho, o.motivo);
    applier_.reset();
    if (applier_started_) {
      const std::uint32_t code = host_.applier_exit_code(applier_exit_wait_ms);
      log(orchestrator_log::applier_exit, static_cast<unsigned long>(code));
      host_.close_applier();
    }
    status_.reset();
    host_.log_close();
    return o.code;
  }

  // Borrowed from the caller, like the path below.
  orchestrator_host& host_;
  std::u16string_view intent_path_;
  std::vector<char> intent_bytes_;
  intent order_;
  std::u16string resultado_, pendente_;
  // Empty until the application is connected, and tell() then sends nothing.
  std::unique_ptr<line_connection> status_;
  // Filled by accept_applier. follow_applier and order_and_finish use it without a test, so they
  // may run only after an accepted connection.
  std::unique_ptr<line_connection> applier_;
  bool applier_started_ = false;
};

}  // namespace

// The state lives for this one call, so a second run starts with nothing left from the first.
std::uint32_t run_orchestrator(orchestrator_host& host, std::u16string_view intent_path) {
  return orchestration(host, intent_path).run();
}

}  // namespace vortaline::updater
