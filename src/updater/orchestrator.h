#pragma once
// Orchestrator mode ("--vortaline-orquestrar"), started by the desktop application to drive an
// update: it reads the intent, connects back to the application (status connection), decides
// whether the applier needs the administrator's consent, starts it, relays its events, reopens
// the application after the swap, orders commit, undo or keep from what the reopened version
// did, and writes the outcome record the application reads at its next start. It never changes
// a program file itself and never shows a message box.
//
// The sequence is portable and runs over orchestrator_host; orchestrator_win.cpp is the host on
// the real machine.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/line_receiver.h"
#include "common/program_location.h"
#include "updater/intent.h"
#include "updater/journal.h"
#include "updater/reopening.h"
#include "updater/updater_system.h"

namespace vortaline::updater {

// ---- the outcome record ------------------------------------------------------------------------

// "desfecho" words.
namespace desfecho {
inline constexpr std::string_view atualizado = "atualizado";
inline constexpr std::string_view aguardando_confirmacao = "aguardando_confirmacao";
inline constexpr std::string_view pendente_sem_admin = "pendente_sem_admin";
inline constexpr std::string_view pendente_em_uso = "pendente_em_uso";
inline constexpr std::string_view elevacao_falhou = "elevacao_falhou";
inline constexpr std::string_view recusado = "recusado";
inline constexpr std::string_view interrompido = "interrompido";
inline constexpr std::string_view falhou_desfeito = "falhou_desfeito";
inline constexpr std::string_view falhou_nao_desfeito = "falhou_nao_desfeito";
}  // namespace desfecho

// "motivo" words (the empty word is a valid motivo too).
namespace motivo {
inline constexpr std::string_view nenhum = "";
inline constexpr std::string_view pasta_nao_protegida = "pasta-nao-protegida";
inline constexpr std::string_view canal_local = "canal-local";
inline constexpr std::string_view uac = "uac";
inline constexpr std::string_view aplicador_sem_canal = "aplicador-sem-canal";
inline constexpr std::string_view pacote = "pacote";
inline constexpr std::string_view troca = "troca";
inline constexpr std::string_view sem_ordem = "sem-ordem";
inline constexpr std::string_view reabertura_falhou = "reabertura-falhou";
inline constexpr std::string_view faxina_pendente = "faxina-pendente";
inline constexpr std::string_view prazo = "prazo";
inline constexpr std::string_view nova_nao_abriu = "nova-nao-abriu";
inline constexpr std::string_view sem_confirmacao_do_aplicador = "sem-confirmacao-do-aplicador";
inline constexpr std::string_view reversao_incompleta = "reversao-incompleta";
inline constexpr std::string_view reversao_nao_iniciada = "reversao-nao-iniciada";
inline constexpr std::string_view pre_voo_208 = "pre-voo-208";
inline constexpr std::string_view versao_nova_mantida = "versao-nova-mantida";
inline constexpr std::string_view arvore_coerente = "arvore-coerente";
}  // namespace motivo

struct utc_time {
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

inline constexpr std::size_t outcome_record_capacity = 512;  // the line with its LF is 1..511 bytes

// The record's one line, LF included:
//   {"desfecho":"..","versao_alvo":"..","buildid":N,"motivo":"..","horario":"YYYY-MM-DDThh:mm:ssZ"}
// Nothing is escaped: the words are fixed and the version is digits and dots. Returns the length,
// or 0 when the line does not fit (nothing is then written).
std::size_t format_outcome_record(const intent& order, std::string_view desfecho, std::string_view motivo,
                                  const utc_time& when, char (&out)[outcome_record_capacity]);

// ---- the orchestrator's lines in Vortaline.log, word for word ----------------------------------

namespace orchestrator_log {
// %.*s: the version, %lld: the build.
inline constexpr char update_to[] = "atualização para %.*s (build %lld)\r\n";
inline constexpr char application_silent[] = "a JVM de origem não respondeu: nenhum pedido de permissão foi feito\r\n";
inline constexpr char folder_not_protected[] =
    "a pasta do programa não é só de administrador (fora de Program Files): nenhum pedido de permissão foi feito\r\n";
inline constexpr char per_user_install[] =
    "instalação por usuário (a pasta é desta conta): o aplicador roda sem elevação, sem UAC\r\n";
inline constexpr char no_listener[] = "escuta local indisponível (%d)\r\n";        // %d: the error
inline constexpr char elevation_refused[] = "elevação não concedida (erro %lu)\r\n";  // %lu: the error
// %s: the intent's error name, or unreadable_intent.
inline constexpr char intent_refused[] = "intenção recusada: %s\r\n";
inline constexpr char unreadable_intent[] = "ILEGIVEL";
inline constexpr char intent_path_unreadable[] = "intenção recusada: caminho ilegível\r\n";
// %s: ended_before_connecting or not_connected_in_time.
inline constexpr char applier_without_channel[] = "o aplicador %s\r\n";
inline constexpr char ended_before_connecting[] = "terminou antes de conectar";
inline constexpr char not_connected_in_time[] = "não conectou no prazo";
inline constexpr char applier_code[] = "código do aplicador: %lu\r\n";
inline constexpr char applier_event[] = "evento do aplicador: %d\r\n";  // %d: the event's number
// %d: the phase, %s: no_answer, unreadable_line or out_of_order, %lu: the applier's exit code.
inline constexpr char channel_ended[] = "canal do aplicador encerrado na fase %d (%s); código %lu\r\n";
inline constexpr char no_answer[] = "sem resposta";
inline constexpr char unreadable_line[] = "linha ilegível";
inline constexpr char out_of_order[] = "evento fora da ordem";
inline constexpr char order_not_delivered[] = "a ordem não chegou ao aplicador\r\n";
inline constexpr char applier_last_event[] = "fim do aplicador: evento %d\r\n";
inline constexpr char applier_no_last_event[] = "fim do aplicador: sem evento 0\r\n";
inline constexpr char outcome_written[] = "resultado: %.*s (%.*s)\r\n";  // desfecho, motivo
inline constexpr char outcome_not_written[] = "resultado não gravado (%lu)\r\n";  // %lu: the error
inline constexpr char applier_exit[] = "o aplicador terminou com o código %lu\r\n";
}  // namespace orchestrator_log

// What the journal says about an installation the update left: the next start stops at the gate
// ("pre-voo-208"), the new version stays installed ("versao-nova-mantida"), or the tree is
// coherent ("arvore-coerente").
std::string_view journal_reason(journal_state state);

// The ELEVACAO-FALHOU argument when the install folder is not a protected one (E0000002).
inline constexpr std::uint32_t folder_not_protected_code = 0xE0000002u;

// ---- what the sequence asks of the machine -------------------------------------------------------

enum class applier_connection : int { accepted = 1, timed_out = 0, applier_ended = -1 };

class orchestrator_host {
 public:
  virtual ~orchestrator_host() = default;
  virtual tick_clock& clock() = 0;
  // The launcher log: opened with the orchestrator's banner, one formatted entry, closed.
  virtual void log_open() = 0;
  virtual void log(std::string_view entry) = 0;
  virtual void log_close() = 0;
  // Checks the path, reads at most 4,097 bytes (sharing reading only) and parses the intent;
  // intent_result::unreadable when the file cannot be opened or read, or is larger.
  virtual intent_result read_intent(std::u16string_view path, std::vector<char>& buffer, intent& out) = 0;
  // The status connection: connected, hello sent with role ORQUESTRADOR and `secret`, "ACEITO"
  // received; null otherwise.
  virtual std::unique_ptr<line_connection> connect_status(std::uint16_t port, std::string_view secret) = 0;
  virtual install_location classify_install_location() = 0;
  // The applier's listener on 127.0.0.1; false with the Winsock error.
  virtual bool open_listener(std::uint16_t& port, std::uint32_t& error) = 0;
  virtual void close_listener() = 0;
  virtual std::string new_secret() = 0;
  // Starts this program with the quoted `arguments`; 0, or the Windows error of the start.
  virtual std::uint32_t start_applier(bool elevated, std::u16string_view arguments) = 0;
  // Waits up to 60 s for the applier's authenticated connection (wrong clients dropped) and
  // closes the listener, whatever the result.
  virtual applier_connection accept_applier(std::string_view secret, std::unique_ptr<line_connection>& out) = 0;
  // The applier's exit code, or 259 while it still runs after `wait_ms`.
  virtual std::uint32_t applier_exit_code(std::uint32_t wait_ms) = 0;
  virtual void close_applier() = 0;
  // Starts the program again without arguments and does not wait for it.
  virtual void reopen() = 0;
  // Starts the program again and waits for the new version's confirmation at `pendente`.
  virtual confirmation_wait await_confirmation(const intent& order, std::u16string_view pendente) = 0;
  virtual journal_state read_journal_state() = 0;
  // Writes `line` atomically at `path`; false with the Windows error.
  virtual bool write_outcome(std::u16string_view path, std::string_view line, std::uint32_t& error) = 0;
  virtual utc_time utc_now() = 0;
};

// Time limits of the orchestrator's own waits (the channel's are in channel_exchange.h).
inline constexpr std::uint32_t applier_exit_wait_ms = 15000;  // after a broken exchange, and at the end

// The whole sequence for the intent file at `intent_path` (exactly as received on the command
// line: it is passed on to the applier unchanged); returns the exit code.
std::uint32_t run_orchestrator(orchestrator_host& host, std::u16string_view intent_path);

// The mode on the real install folder (Windows). The entry sequence has already checked the
// install folder, started Winsock and made the system folder current.
std::uint32_t run_orchestrator_mode(const program_location& where, std::u16string_view intent_path);

}  // namespace vortaline::updater
