/*
 * Drives run_orchestrator from start to exit code against a host held in memory, with scripted
 * peers in place of processes and sockets. A test sets answers on a fake_host, runs the sequence
 * once on it and then reads what the host recorded: bytes sent to each peer, log text, outcome
 * record, exit waits and reopenings. The peers and the sequence share one fake clock, so minutes
 * of waiting cost nothing and its final value shows how long events were awaited. The
 * OutcomeRecord tests call the record formatter and the journal wording directly; the same words
 * come back as motivo in the sequence's tables.
 */
#include "updater/orchestrator.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/exit_codes.h"
#include "fake_clock.h"
#include "scripted_connection.h"

namespace vortaline::updater {
namespace {

// The fake and the expectations repeat these values: connect_status checks porta and segredo,
// await_confirmation checks versao, and tests compare the resultado and pendente paths. A change
// here has to be made there as well.
const std::string valid_intent =
    "VORTALINE-INTENCAO 1\n"
    "buildid 1234\n"
    "versao 10.2.0\n"
    "preparo C:\\Users\\Ana\\AppData\\Local\\Vortaline\\preparo\n"
    "resultado C:\\Users\\Ana\\AppData\\Local\\Vortaline\\resultado.json\n"
    "pendente C:\\Users\\Ana\\AppData\\Local\\Vortaline\\pendente.txt\n"
    "porta 51234\n"
    "segredo 0123456789abcdef0123456789abcdef\n"
    "pid_jvm 4321\n"
    "pid_x86 0\n";

const std::u16string intent_path = u"C:\\Users\\Ana\\AppData\\Local\\Vortaline\\intencao.txt";

// The machine as the sequence sees it: the intent in memory, the application and the applier as
// scripted peers, the applier's process and the reopened program as answers given in advance.
class fake_host final : public orchestrator_host {
 public:
  // What the test sets up.
  std::optional<std::string> intent_file = valid_intent;  // nothing: cannot be read
  // When false, connect_status returns null, and the sequence must stop before it asks for
  // elevation.
  bool application_answers = true;
  install_location location = install_location::protected_folder;
  // When set, open_listener fails with this number and leaves the port unassigned.
  std::optional<std::uint32_t> listener_error;
  // Zero means the applier started. Any other value is the error the sequence must translate for
  // the application and for the record.
  std::uint32_t start_error = 0;
  // The other values make accept_applier return without a connection, so `applier` stays empty and
  // ordered() gives "".
  applier_connection connection = applier_connection::accepted;
  std::string applier_lines;                // what the applier sends
  bool order_send_fails = false;
  std::uint32_t applier_code = 0;           // its exit code (259: still running)
  // The first member tells whether the new program was started, the second what was learned of it
  // afterwards. The default is the good case, so a test that sets only applier_lines follows the
  // confirmed path.
  confirmation_wait confirmation{true, reopening_verdict::confirmada};
  // Matters only where the outcome has to be deduced from the disk, for example after a channel
  // that broke without a usable final event.
  journal_state journal = journal_state::none;
  std::optional<std::uint32_t> record_error;

  // What the sequence did.
  fake_clock time;
  std::string log_text;
  bool log_opened = false, log_closed = false;
  // Empty until connect_status succeeds, which is how a test tells "never connected" from
  // "connected but told nothing".
  std::optional<scripted_connection> status;
  std::optional<scripted_connection> applier;
  // Empty means start_applier was never called, a different result from a start without elevation.
  std::optional<bool> started_elevated;
  std::u16string applier_arguments;
  std::string secret_given;
  bool listener_open = false;
  // The timeouts passed to applier_exit_code, in call order. A first wait of 0 and a last one of
  // 15000 tell a quick look from the closing wait.
  std::vector<std::uint32_t> exit_waits;
  // Counts calls to reopen() alone. The start of the new program belongs to await_confirmation, so
  // a confirmed update leaves this at 0.
  int reopened = 0;
  int confirmations_awaited = 0;
  std::u16string confirmation_path;
  // Holds only records that were written successfully. It is a list so that a second write shows
  // up instead of replacing the first.
  std::vector<std::string> records;
  std::u16string record_path;

  tick_clock& clock() override { return time; }
  void log_open() override { log_opened = true; }
  void log(std::string_view entry) override { log_text += entry; }
  void log_close() override { log_closed = true; }

  // Runs the real load_intent and replaces only the file access, so parsing, size and path rules
  // are exercised as they are. The reader ignores the path it receives: a refused path is refused
  // by the rules, not by a missing file.
  intent_result read_intent(std::u16string_view path, std::vector<char>& buffer, intent& out) override {
    return load_intent(
        path,
        [&](std::u16string_view, std::size_t limit, std::vector<char>& bytes, bool& whole) {
          if (!intent_file) return false;
          // Hands over at most one byte beyond the limit, and `whole` says separately whether
          // everything fitted. With a limit of 10, a file of 25 bytes gives 11 bytes and false.
          bytes.assign(intent_file->begin(), intent_file->begin() + std::min(intent_file->size(), limit + 1));
          whole = intent_file->size() <= limit;
          return true;
        },
        buffer, out);
  }
  std::unique_ptr<line_connection> connect_status(std::uint16_t port, std::string_view secret) override {
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // method that returns one.
    EXPECT_EQ(port, 51234);
    EXPECT_EQ(secret, "0123456789abcdef0123456789abcdef");
    if (!application_answers) return nullptr;
    // The application has nothing to say in these tests; this connection only collects what it is
    // sent.
    status.emplace(time, "");
    return std::make_unique<borrowed>(*status);
  }
  install_location classify_install_location() override { return location; }
  bool open_listener(std::uint16_t& port, std::uint32_t& error) override {
    if (listener_error) {
      error = *listener_error;
      return false;
    }
    port = 49152;
    listener_open = true;
    return true;
  }
  void close_listener() override { listener_open = false; }
  std::string new_secret() override { return "fedcba9876543210fedcba9876543210"; }
  // Notes its arguments before giving the result, so they can be read even when the start is set
  // to fail.
  std::uint32_t start_applier(bool elevated, std::u16string_view arguments) override {
    started_elevated = elevated;
    applier_arguments = arguments;
    return start_error;
  }
  applier_connection accept_applier(std::string_view secret, std::unique_ptr<line_connection>& out) override {
    secret_given = secret;
    // The listener counts as closed once accepting is over, whatever came of it. If the applier
    // never started, this is not reached and the sequence must call close_listener itself.
    listener_open = false;
    if (connection != applier_connection::accepted) return connection;
    applier.emplace(time, applier_lines);
    applier->send_fails = order_send_fails;
    out = std::make_unique<borrowed>(*applier);
    return connection;
  }
  // Returns at once with the fixed code and leaves the clock alone, so waits for the process never
  // mix with the event waits the tests measure.
  std::uint32_t applier_exit_code(std::uint32_t wait_ms) override {
    exit_waits.push_back(wait_ms);
    return applier_code;
  }
  void close_applier() override {}
  void reopen() override { ++reopened; }
  confirmation_wait await_confirmation(const intent& order, std::u16string_view pendente) override {
    EXPECT_EQ(order.versao, "10.2.0");
    confirmation_path = pendente;
    ++confirmations_awaited;
    return confirmation;
  }
  journal_state read_journal_state() override { return journal; }
  bool write_outcome(std::u16string_view path, std::string_view line, std::uint32_t& error) override {
    // Noted before the failure is returned, so the path is known even when no record is kept.
    record_path = path;
    if (record_error) {
      error = *record_error;
      return false;
    }
    records.emplace_back(line);
    return true;
  }
  utc_time utc_now() override { return {2026, 3, 7, 9, 5, 1}; }

  // The record's desfecho and motivo, "" when none was written.
  std::string outcome() const {
    // Two writes give a text that matches no expected outcome, so every comparison with outcome()
    // also checks that the record was not written twice.
    if (records.size() != 1) return records.empty() ? "" : "several records";
    const std::string& r = records[0];
    auto field = [&](const std::string& key) {
      // The text searched for is the key plus four characters: its two quotes, the colon and the
      // value's opening quote. For desfecho that is 8 + 4 = 12, which puts `at` on the value's
      // first letter.
      std::size_t at = r.find("\"" + key + "\":\"") + key.size() + 4;
      return r.substr(at, r.find('"', at) - at);
    };
    // The slash stays when motivo is empty, so a plain success reads "atualizado/".
    return field("desfecho") + "/" + field("motivo");
  }
  std::string told() const { return status ? status->sent : ""; }
  std::string ordered() const { return applier ? applier->sent : ""; }
  // A substring search. The expected texts carry their \r\n, which pins the end of the line but
  // not its beginning.
  bool logged(const std::string& line) const { return log_text.find(line) != std::string::npos; }

 private:
  // The scripted peers stay with the host so the test can read them after the run.
  class borrowed final : public line_connection {
   public:
    explicit borrowed(scripted_connection& c) : c_(c) {}
    bool wait_readable(std::uint32_t ms) override { return c_.wait_readable(ms); }
    bool read_byte(char& b) override { return c_.read_byte(b); }
    bool send_all(std::string_view bytes, std::uint32_t ms) override { return c_.send_all(bytes, ms); }

   private:
    scripted_connection& c_;
  };
};

TEST(OutcomeRecord, OneLineOfJsonWithTheKeysInOrder) {
  intent order;
  ASSERT_EQ(parse_intent(valid_intent, order), intent_result::ok);
  char line[outcome_record_capacity];
  // The returned length bounds the text, which is why the string is built from `line` and n. The
  // single-digit month, day, hour, minute and second check the zero padding.
  std::size_t n = format_outcome_record(order, desfecho::atualizado, motivo::nenhum, {2026, 3, 7, 9, 5, 1}, line);
  EXPECT_EQ(std::string(line, n),
            "{\"desfecho\":\"atualizado\",\"versao_alvo\":\"10.2.0\",\"buildid\":1234,\"motivo\":\"\","
            "\"horario\":\"2026-03-07T09:05:01Z\"}\n");
  n = format_outcome_record(order, desfecho::falhou_nao_desfeito, motivo::pre_voo_208, {1999, 12, 31, 23, 59, 59}, line);
  EXPECT_EQ(std::string(line, n),
            "{\"desfecho\":\"falhou_nao_desfeito\",\"versao_alvo\":\"10.2.0\",\"buildid\":1234,"
            "\"motivo\":\"pre-voo-208\",\"horario\":\"1999-12-31T23:59:59Z\"}\n");
  // A line of 512 bytes or more is never written.
  const std::string long_word(480, 'x');
  // The fixed text, versao, buildid and time take 99 bytes with both words empty, so a word of 480
  // letters would make 579. The result is 0, not a truncated line.
  EXPECT_EQ(format_outcome_record(order, long_word, motivo::nenhum, {2026, 3, 7, 9, 5, 1}, line), 0u);
}

TEST(OutcomeRecord, JournalReasonTellsWhatTheNextStartFinds) {
  // An unreadable journal is treated like one stopped mid-swap, because nothing can be said about
  // the files. Only aplicado means the new version stays; the other states leave a coherent tree.
  const std::pair<journal_state, std::string_view> rows[] = {
      {journal_state::comprometido, "pre-voo-208"}, {journal_state::revertendo, "pre-voo-208"},
      {journal_state::unreadable, "pre-voo-208"},   {journal_state::aplicado, "versao-nova-mantida"},
      {journal_state::none, "arvore-coerente"},     {journal_state::preparado, "arvore-coerente"},
      {journal_state::concluido, "arvore-coerente"}, {journal_state::revertido, "arvore-coerente"},
  };
  for (const auto& [state, word] : rows) EXPECT_EQ(journal_reason(state), word) << static_cast<int>(state);
}

TEST(Orchestrator, AnIntentItCannotUseEndsWith209BeforeAnyConnection) {
  struct row {
    const char* what;
    std::optional<std::string> file;
    std::u16string path;
    const char* logged;
  };
  std::string bad_port = valid_intent;
  // 11 is the length of "porta 51234", so the whole value is replaced and the rest of the intent
  // stays valid.
  bad_port.replace(bad_port.find("porta 51234"), 11, "porta 0");
  // The tabs only bring the file to an exact size. One byte separates the two size rows: 4,097 is
  // reported as TAMANHO and 4,098 as ILEGIVEL. The last row pairs a good file with a relative
  // path, so the path alone causes the refusal.
  const row rows[] = {
      {"missing file", std::nullopt, intent_path, "intenção recusada: ILEGIVEL\r\n"},
      {"4,098 bytes", valid_intent + std::string(4098 - valid_intent.size(), '\t'), intent_path,
       "intenção recusada: ILEGIVEL\r\n"},
      {"4,097 bytes", valid_intent + std::string(4097 - valid_intent.size(), '\t'), intent_path,
       "intenção recusada: TAMANHO\r\n"},
      {"bad porta", bad_port, intent_path, "intenção recusada: PORTA\r\n"},
      {"relative path", valid_intent, u"intencao.txt", "intenção recusada: CAMINHO\r\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    fake_host host;
    host.intent_file = r.file;
    EXPECT_EQ(run_orchestrator(host, r.path), exit_invalid_command);
    EXPECT_TRUE(host.logged(r.logged)) << host.log_text;
    EXPECT_FALSE(host.status.has_value()) << "no connection without a valid intent";
    // The record's destination comes from the intent, so a refused intent leaves nowhere to write
    // one.
    EXPECT_TRUE(host.records.empty());
    // The log is opened before the intent is judged and closed on this early exit too; otherwise
    // the refusal would leave no trace.
    EXPECT_TRUE(host.log_opened && host.log_closed);
  }
}

TEST(Orchestrator, AnApplicationThatDoesNotAnswerGets210AndNoElevation) {
  fake_host host;
  host.application_answers = false;
  EXPECT_EQ(run_orchestrator(host, intent_path), exit_channel_failed);
  EXPECT_TRUE(host.logged("atualização para 10.2.0 (build 1234)\r\n"));
  EXPECT_TRUE(host.logged("a JVM de origem não respondeu: nenhum pedido de permissão foi feito\r\n"));
  EXPECT_FALSE(host.started_elevated.has_value());
  // The intent was valid and named a place for the record, yet none is written when the
  // application does not answer.
  EXPECT_TRUE(host.records.empty());
}

TEST(Orchestrator, RefusalsBeforeTheApplierRuns) {
  struct row {
    const char* what;
    install_location location;
    std::optional<std::uint32_t> listener_error;
    std::uint32_t start_error;
    std::string told;
    std::string outcome;
    const char* logged;
  };
  // Ordered by how far the sequence gets: folder, listener, start. Errors 5 and 1223 both mean
  // permission was not given and share pendente_sem_admin/uac, though the application hears a
  // different word for each. Any other start error is passed on with its number, as in
  // "ELEVACAO-FALHOU 2".
  const row rows[] = {
      {"unprotected folder", install_location::unprotected, std::nullopt, 0, "ELEVACAO-FALHOU 3758096386\n",
       "elevacao_falhou/pasta-nao-protegida",
       "a pasta do programa não é só de administrador (fora de Program Files): nenhum pedido de permissão foi feito\r\n"},
      {"no listener", install_location::protected_folder, 10048u, 0, "ELEVACAO-FALHOU 10048\n", "elevacao_falhou/canal-local",
       "escuta local indisponível (10048)\r\n"},
      {"access denied", install_location::protected_folder, std::nullopt, 5, "SEM-PERMISSAO\n", "pendente_sem_admin/uac",
       "elevação não concedida (erro 5)\r\n"},
      {"UAC declined", install_location::protected_folder, std::nullopt, 1223, "UAC-RECUSADO\n", "pendente_sem_admin/uac",
       "elevação não concedida (erro 1223)\r\n"},
      {"other start failure", install_location::per_user, std::nullopt, 2, "ELEVACAO-FALHOU 2\n", "elevacao_falhou/uac",
       "elevação não concedida (erro 2)\r\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    fake_host host;
    host.location = r.location;
    host.listener_error = r.listener_error;
    host.start_error = r.start_error;
    // One exit code covers every row; the reason is found only in the event, the record and the
    // log.
    EXPECT_EQ(run_orchestrator(host, intent_path), exit_elevation_failed);
    EXPECT_EQ(host.told(), r.told);
    EXPECT_EQ(host.outcome(), r.outcome);
    EXPECT_EQ(host.record_path, u"C:\\Users\\Ana\\AppData\\Local\\Vortaline\\resultado.json");
    EXPECT_TRUE(host.logged(r.logged)) << host.log_text;
    // In the rows where the start fails the listener was already open, and accept_applier never
    // ran to close it. This holds only if the sequence closes it on that path.
    EXPECT_FALSE(host.listener_open);
    EXPECT_FALSE(host.applier.has_value());
    EXPECT_TRUE(host.exit_waits.empty()) << "no applier to wait for";
    EXPECT_TRUE(host.log_closed);
  }
}

TEST(Orchestrator, StartsTheApplierElevatedOnlyForAProtectedFolder) {
  // The unprotected location is absent because it is refused before any start.
  for (install_location location : {install_location::protected_folder, install_location::per_user}) {
    fake_host host;
    host.location = location;
    // A refusal as the first event ends the exchange early; only the start is of interest here.
    host.applier_lines = "FALHOU HASH\n";
    run_orchestrator(host, u"C:\\Users\\Ana Maria\\intencao.txt");
    ASSERT_TRUE(host.started_elevated.has_value());
    EXPECT_EQ(*host.started_elevated, location == install_location::protected_folder);
    // Compares two booleans, so the line must also be missing when the folder is protected.
    EXPECT_EQ(host.logged("instalação por usuário (a pasta é desta conta): o aplicador roda sem elevação, sem UAC\r\n"),
              location == install_location::per_user);
    // The intent path exactly as received, quoted where it holds a space; the listener's port;
    // the same fresh secret the accepting side checks.
    EXPECT_EQ(host.applier_arguments,
              u"--vortaline-aplicar \"C:\\Users\\Ana Maria\\intencao.txt\" 49152 fedcba9876543210fedcba9876543210");
    EXPECT_EQ(host.secret_given, "fedcba9876543210fedcba9876543210");
  }
}

TEST(Orchestrator, AnApplierWithoutAChannelIsReportedWithItsExitCode) {
  struct row {
    applier_connection connection;
    std::uint32_t code;
    std::uint32_t first_wait;
    std::string told;
    const char* logged;
  };
  // An applier that already ended is read with a wait of 0 and its own code, 209, is told. One
  // that did not connect in time gets 15 seconds; it is still running, so the log shows 259 while
  // the application is told the fixed 258.
  const row rows[] = {
      {applier_connection::applier_ended, 209, 0, "ELEVACAO-FALHOU 209\n", "o aplicador terminou antes de conectar\r\n"},
      {applier_connection::timed_out, 259, 15000, "ELEVACAO-FALHOU 258\n", "o aplicador não conectou no prazo\r\n"},
  };
  for (const row& r : rows) {
    fake_host host;
    host.connection = r.connection;
    host.applier_code = r.code;
    EXPECT_EQ(run_orchestrator(host, intent_path), exit_channel_failed);
    EXPECT_EQ(host.told(), r.told);
    EXPECT_EQ(host.outcome(), "elevacao_falhou/aplicador-sem-canal");
    EXPECT_TRUE(host.logged(r.logged));
    EXPECT_TRUE(host.logged("código do aplicador: " + std::to_string(r.code) + "\r\n"));
    // ASSERT, because the next lines index the vector and would read past its end if a wait were
    // missing.
    ASSERT_EQ(host.exit_waits.size(), 2u);
    EXPECT_EQ(host.exit_waits[0], r.first_wait);
    EXPECT_EQ(host.exit_waits[1], 15000u) << "the end waits for the applier";
  }
}

// Everything from the first applier event to the outcome: the events the application hears, the
// order, the record, the exit code and whether the application is reopened.
TEST(Orchestrator, FromTheApplierEventsToTheOutcome) {
  struct row {
    const char* what;
    std::string applier;
    confirmation_wait confirmation;
    std::uint32_t applier_code;
    journal_state journal;
    std::string order;
    std::string outcome;
    std::uint32_t exit;
    int reopened;
  };
  // With these two events the new files are in place and the sequence moves on to waiting for the
  // new program and giving an order.
  const std::string swapped = "PRONTO-PARA-TROCAR\nAPLICADO\n";
  // The verdict chooses the order: confirmada gives COMMIT, morreu gives DESFAZER, and anything
  // else, a program that never started included, gives MANTER. `odd` covers a verdict that should
  // not be final and must still fall on the side that keeps the files.
  const confirmation_wait confirmed{true, reopening_verdict::confirmada}, died{true, reopening_verdict::morreu},
      late{true, reopening_verdict::prazo}, not_started{false, reopening_verdict::waiting},
      odd{true, reopening_verdict::waiting};
  // The first twelve rows reach an order, and the applier's answer then settles the outcome. The
  // others stop earlier, so their `confirmed` is only filler. A silent or garbled channel is
  // settled by the exit code first: 213 means files in use and 214 undone, while 215 or 259 after
  // PRONTO-PARA-TROCAR sends the sequence to the journal for the reason. The program is reopened
  // in the rows that end in falhou_desfeito or pendente_em_uso, where the old files are in place.
  const row rows[] = {
      {"confirmed and committed", swapped + "CONCLUIDO\n", confirmed, 0, journal_state::none, "COMMIT\n",
       "atualizado/", exit_ok, 0},
      {"confirmed, commit left old files", swapped + "MANTIDO\n", confirmed, 0, journal_state::none, "COMMIT\n",
       "atualizado/faxina-pendente", exit_ok, 0},
      {"confirmed, no final event", swapped, confirmed, 0, journal_state::none, "COMMIT\n",
       "atualizado/sem-confirmacao-do-aplicador", exit_ok, 0},
      {"confirmed, final event out of order", swapped + "REVERTIDO\n", confirmed, 0, journal_state::none, "COMMIT\n",
       "atualizado/sem-confirmacao-do-aplicador", exit_ok, 0},
      {"no verdict in time, kept", swapped + "MANTIDO\n", late, 0, journal_state::aplicado, "MANTER\n",
       "aguardando_confirmacao/prazo", exit_ok, 0},
      {"a verdict without an order keeps", swapped + "MANTIDO\n", odd, 0, journal_state::aplicado, "MANTER\n",
       "aguardando_confirmacao/prazo", exit_ok, 0},
      {"no verdict, no final event", swapped, late, 0, journal_state::aplicado, "MANTER\n",
       "aguardando_confirmacao/sem-confirmacao-do-aplicador", exit_ok, 0},
      {"not reopened", swapped + "MANTIDO\n", not_started, 0, journal_state::aplicado, "MANTER\n",
       "aguardando_confirmacao/reabertura-falhou", exit_start_failed, 0},
      {"died, undone", swapped + "REVERTIDO\n", died, 0, journal_state::none, "DESFAZER\n",
       "falhou_desfeito/nova-nao-abriu", exit_update_undone, 1},
      {"died, undo incomplete", swapped + "FALHOU REVERSAO\n", died, 215, journal_state::revertendo, "DESFAZER\n",
       "falhou_nao_desfeito/reversao-incompleta", exit_update_not_undone, 0},
      {"died, undo not started", swapped + "FALHOU JOURNAL\n", died, 215, journal_state::aplicado, "DESFAZER\n",
       "falhou_nao_desfeito/reversao-nao-iniciada", exit_update_not_undone, 0},
      {"died, no final event", swapped, died, 259, journal_state::revertendo, "DESFAZER\n",
       "falhou_nao_desfeito/pre-voo-208", exit_update_not_undone, 0},
      {"refused package", "FALHOU MANIFESTO\n", confirmed, 212, journal_state::none, "", "recusado/pacote",
       exit_update_refused, 0},
      {"files in use", "PRONTO-PARA-TROCAR\nEM-USO\n", confirmed, 213, journal_state::preparado, "",
       "pendente_em_uso/", exit_files_in_use, 1},
      {"swap undone", "PRONTO-PARA-TROCAR\nDESFEITO VIOLACAO\n", confirmed, 214, journal_state::revertido, "",
       "falhou_desfeito/troca", exit_update_undone, 1},
      {"silent before ready", "", confirmed, 212, journal_state::none, "", "interrompido/", exit_update_refused, 0},
      {"malformed before ready", "PRONTO-PARA-TROCAR \n", confirmed, 212, journal_state::none, "", "interrompido/",
       exit_update_refused, 0},
      {"out of order before ready", "APLICADO\n", confirmed, 212, journal_state::none, "", "interrompido/",
       exit_update_refused, 0},
      {"an applier's own elevation event ends the exchange", "UAC-RECUSADO\nPRONTO-PARA-TROCAR\n", confirmed, 212,
       journal_state::none, "", "interrompido/", exit_update_refused, 0},
      {"broken after ready, applier 213", "PRONTO-PARA-TROCAR\n", confirmed, 213, journal_state::preparado, "",
       "pendente_em_uso/", exit_files_in_use, 1},
      {"broken after ready, applier 214", "PRONTO-PARA-TROCAR\n", confirmed, 214, journal_state::revertido, "",
       "falhou_desfeito/", exit_update_undone, 1},
      {"broken after ready, applier 215 left the journal mid-swap", "PRONTO-PARA-TROCAR\n", confirmed, 215,
       journal_state::comprometido, "", "falhou_nao_desfeito/pre-voo-208", exit_update_not_undone, 0},
      {"broken after ready, applier still running with the new files", "PRONTO-PARA-TROCAR\nAPLICADO x\n", confirmed,
       259, journal_state::aplicado, "", "falhou_nao_desfeito/versao-nova-mantida", exit_update_not_undone, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    fake_host host;
    host.applier_lines = r.applier;
    host.confirmation = r.confirmation;
    host.applier_code = r.applier_code;
    host.journal = r.journal;
    EXPECT_EQ(run_orchestrator(host, intent_path), r.exit);
    EXPECT_EQ(host.ordered(), r.order);
    EXPECT_EQ(host.outcome(), r.outcome);
    EXPECT_EQ(host.reopened, r.reopened);
    // An order always follows exactly one wait for the new program, and a run without an order
    // never starts that wait.
    EXPECT_EQ(host.confirmations_awaited, r.order.empty() ? 0 : 1);
    // Earlier waits may differ between rows, so only the last is checked: the run ends by giving
    // the applier up to 15 seconds.
    EXPECT_EQ(host.exit_waits.back(), 15000u);
    // The code is logged as read, even the 259 of an applier that is still running.
    EXPECT_TRUE(host.logged("o aplicador terminou com o código " + std::to_string(r.applier_code) + "\r\n"));
    EXPECT_TRUE(host.log_closed);
  }
}

TEST(Orchestrator, RelaysEveryEventOfTheSwapButNotTheFinalOne) {
  fake_host host;
  host.applier_lines = "PRONTO-PARA-TROCAR\nAPLICADO\nCONCLUIDO\n";
  EXPECT_EQ(run_orchestrator(host, intent_path), exit_ok);
  // CONCLUIDO answers the order and stays between the sequence and the applier. The application
  // has heard APLICADO by then, and the outcome record carries the rest.
  EXPECT_EQ(host.told(), "PRONTO-PARA-TROCAR\nAPLICADO\n");
  EXPECT_EQ(host.confirmation_path, u"C:\\Users\\Ana\\AppData\\Local\\Vortaline\\pendente.txt");
  // The full text fixes the order of the steps: the record is written before the applier's exit is
  // awaited. Events appear as their numeric values, and the empty brackets are an empty motivo.
  EXPECT_EQ(host.log_text,
            "atualização para 10.2.0 (build 1234)\r\n"
            "evento do aplicador: 5\r\n"
            "evento do aplicador: 8\r\n"
            "fim do aplicador: evento 9\r\n"
            "resultado: atualizado ()\r\n"
            "o aplicador terminou com o código 0\r\n");

  // An event that ends the exchange before any order is relayed; only the answer to an order is
  // withheld.
  fake_host failed;
  failed.applier_lines = "FALHOU HASH\n";
  run_orchestrator(failed, intent_path);
  EXPECT_EQ(failed.told(), "FALHOU HASH\n");
}

TEST(Orchestrator, ABrokenExchangeIsLoggedWithItsPhaseAndCause) {
  struct row {
    std::string applier;
    std::string told;
    const char* logged;
    std::uint64_t waited_ms;  // by the event waits alone
  };
  // Phase 0 lasts until PRONTO-PARA-TROCAR and phase 1 until APLICADO. Silence costs the whole
  // wait, 300 seconds in the first and 330 in the second, since a line already there takes no
  // time. An unreadable or misplaced line ends the exchange at once, hence 0. Only a break in
  // phase 0 makes the sequence send an event of its own, FALHOU JOURNAL.
  const row rows[] = {
      {"", "FALHOU JOURNAL\n", "canal do aplicador encerrado na fase 0 (sem resposta); código 212\r\n", 300000},
      {"PRONTO-PARA-TROCAR\n", "PRONTO-PARA-TROCAR\n",
       "canal do aplicador encerrado na fase 1 (sem resposta); código 212\r\n", 330000},
      {"PRONTO-PARA-TROCAR\nEM-USO \n", "PRONTO-PARA-TROCAR\n",
       "canal do aplicador encerrado na fase 1 (linha ilegível); código 212\r\n", 0},
      {"PRONTO-PARA-TROCAR\nCONCLUIDO\n", "PRONTO-PARA-TROCAR\n",
       "canal do aplicador encerrado na fase 1 (evento fora da ordem); código 212\r\n", 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.applier);
    fake_host host;
    host.applier_lines = r.applier;
    host.applier_code = 212;
    run_orchestrator(host, intent_path);
    EXPECT_EQ(host.told(), r.told);
    EXPECT_TRUE(host.logged(r.logged)) << host.log_text;
    // The closing wait of 15 seconds does not appear here because the fake answers it without
    // moving the clock.
    EXPECT_EQ(host.time.now, r.waited_ms);
    EXPECT_EQ(host.ordered(), "") << "no order after a broken exchange";
  }
}

TEST(Orchestrator, AnOrderThatCannotBeSentLeavesTheUpdateAwaitingConfirmation) {
  fake_host host;
  host.applier_lines = "PRONTO-PARA-TROCAR\nAPLICADO\n";
  host.order_send_fails = true;
  // The new program was confirmed, but COMMIT never reached the applier, so the update cannot be
  // recorded as finished. It still counts as a success for the exit code.
  EXPECT_EQ(run_orchestrator(host, intent_path), exit_ok);
  EXPECT_EQ(host.outcome(), "aguardando_confirmacao/sem-ordem");
  EXPECT_TRUE(host.logged("a ordem não chegou ao aplicador\r\n"));
}

TEST(Orchestrator, TheFinalEventIsAwaitedTwoMinutesAndLoggedWhenMissing) {
  fake_host host;
  host.applier_lines = "PRONTO-PARA-TROCAR\nAPLICADO\n";
  run_orchestrator(host, intent_path);
  // Both events are read without delay and the fake confirms instantly, so all the time on the
  // clock is the wait for the final event.
  EXPECT_EQ(host.time.now, 120000u);
  EXPECT_TRUE(host.logged("fim do aplicador: sem evento 0\r\n"));
}

TEST(Orchestrator, ARecordThatCannotBeWrittenIsOnlyLogged) {
  fake_host host;
  host.applier_lines = "PRONTO-PARA-TROCAR\nAPLICADO\nCONCLUIDO\n";
  host.record_error = 5;
  // The update itself went through, so a failed record does not change the exit code.
  EXPECT_EQ(run_orchestrator(host, intent_path), exit_ok);
  EXPECT_TRUE(host.logged("resultado não gravado (5)\r\n"));
  // The two log lines exclude each other: "resultado: " appears only once the record is written.
  EXPECT_FALSE(host.logged("resultado: "));
}

}  // namespace
}  // namespace vortaline::updater
