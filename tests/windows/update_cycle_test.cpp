// Whole updates under Wine: the stand-in application of 10.1 started through the real
// Vortaline.exe stages a signed 10.2 and starts the real orchestrator, which drives the real
// applier and reopens the real program.
#include <gtest/gtest.h>

#include "update_cycle_support_win.h"

namespace vortaline::testing {
namespace {

std::vector<std::string> log_lines_with(const user_data& user, const std::string& part) {
  std::vector<std::string> found;
  for (const std::string& line : lines_of(read_file(user.log_path()))) {
    if (line.find(part) != std::string::npos) found.push_back(line);
  }
  return found;
}

TEST(UpdateCycle, AConfirmedUpdateIsCommittedAndTheNewVersionRuns) {
  quiet_crash_handler();
  update_cycle cycle;
  ASSERT_TRUE(cycle.ready()) << cycle.error();
  const std::string old_version = cycle.version_file();
  const ULONGLONG started = GetTickCount64();

  run_result first = cycle.start();
  EXPECT_EQ(first.exit_code, 0u) << "the old application closed normally at PRONTO-PARA-TROCAR";
  EXPECT_EQ(cycle.orchestrator_exit(), 0u);
  const ULONGLONG lasted = GetTickCount64() - started;

  EXPECT_EQ(cycle.events(), std::vector<std::string>{"PRONTO-PARA-TROCAR"}) << "the application closed after it";
  EXPECT_EQ(cycle.record_field("desfecho"), "atualizado") << cycle.record();
  EXPECT_EQ(cycle.record_field("motivo"), "");
  EXPECT_EQ(cycle.record_field("versao_alvo"), "10.2.0");
  EXPECT_EQ(cycle.record_field("buildid"), "200");
  EXPECT_EQ(tree_difference(cycle.new_program_files(), cycle.program_files()), "");
  EXPECT_NE(cycle.version_file(), old_version);
  EXPECT_TRUE(cycle.work_folder_empty());
  // The new version came up and confirmed itself.
  EXPECT_TRUE(file_exists(cycle.work() + L"\\pendente.txt"));
  EXPECT_EQ(read_file(cycle.work() + L"\\pendente.txt"), "VORTALINE-CONFIRMADO 1\nbuildid 200\nversao 10.2.0\n");
  EXPECT_GE(cycle.applications_started(), 2u);
  // The orchestrator relayed the swap and ordered the commit.
  const std::string log = read_file(cycle.user().log_path());
  for (const char* line : {"atualização para 10.2.0 (build 200)\r\n", "evento do aplicador: 5\r\n",
                           "evento do aplicador: 8\r\n", "reabertura: confirmada (código 0)\r\n",
                           "fim do aplicador: evento 9\r\n", "resultado: atualizado ()\r\n",
                           "o aplicador terminou com o código 0\r\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_TRUE(cycle.boxes().empty());
  EXPECT_TRUE(cycle.applications_ended());
  std::printf("update cycle under Wine: %llu ms from the user's start to the orchestrator's end\n",
              static_cast<unsigned long long>(lasted));
}

// What the new version does once reopened decides the order, and the order what stays installed.
TEST(UpdateCycle, TheNewVersionsFirstStartDecidesWhatStays) {
  quiet_crash_handler();
  struct row {
    const char* what;
    std::string new_version;
    DWORD exit;
    const char* desfecho;
    const char* motivo;
    bool new_files;
  };
  const row rows[] = {
      // The reopened launcher reports the crash in a box, answered, and ends with the code 3.
      {"dies at start", "callback never\nend code 3\n", 214, "falhou_desfeito", "nova-nao-abriu", false},
      // Ending normally without a confirmation is no proof either way: the new files stay.
      {"ends at once without confirming", "confirm no\n", 0, "aguardando_confirmacao", "prazo", true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    update_cycle cycle({"", r.new_version});
    ASSERT_TRUE(cycle.ready()) << cycle.error();
    cycle.start();
    EXPECT_EQ(cycle.orchestrator_exit(), r.exit);
    EXPECT_EQ(cycle.record_field("desfecho"), r.desfecho) << cycle.record();
    EXPECT_EQ(cycle.record_field("motivo"), r.motivo);
    if (r.new_files) {
      EXPECT_EQ(tree_difference(cycle.new_program_files(), cycle.program_files()), "");
    } else {
      EXPECT_EQ(tree_difference(update_cycle::files_of(cycle.old_program_files()),
                                update_cycle::files_of(cycle.program_files())),
                "");
      EXPECT_TRUE(cycle.work_folder_empty());
      // The reopened program reported the new version's end to the user, and the old version is
      // started again after the undo.
      EXPECT_EQ(cycle.boxes().size(), 1u);
      EXPECT_TRUE(wait_until([&] { return cycle.applications_started() >= 3; }, 30000));
    }
    cycle.app().stop();
    EXPECT_TRUE(cycle.applications_ended(120000));
  }
}

TEST(UpdateCycle, AnUpdateTheApplierRefusesLeavesTheOldVersionRunning) {
  quiet_crash_handler();
  update_cycle cycle({"lifetime_ms -1\n", "confirm yes\n"});
  ASSERT_TRUE(cycle.ready()) << cycle.error();
  // The package is damaged after it was signed: a staged file of the signed size no longer
  // matches its hash.
  ASSERT_TRUE(write_file(cycle.update().staging() + L"\\drivers\\leitor.sys", "leitor NOVO"));

  background_run user_start(cycle.update().exe(), {}, cycle.user().options(120000));
  EXPECT_EQ(cycle.orchestrator_exit(), 212u);
  EXPECT_EQ(cycle.events(), std::vector<std::string>{"FALHOU HASH"});
  EXPECT_EQ(cycle.record_field("desfecho"), "recusado") << cycle.record();
  EXPECT_EQ(cycle.record_field("motivo"), "pacote");
  EXPECT_EQ(tree_difference(cycle.old_program_files(), cycle.program_files()), "");
  // The application never closed: it still runs on the old version, and nothing was reopened.
  EXPECT_FALSE(user_start.finished());
  EXPECT_EQ(cycle.applications_started(), 1u);
  cycle.app().stop();
  EXPECT_EQ(user_start.wait().exit_code, 0u);
}

// The application must prove nothing to the orchestrator but must accept it: any answer but
// "ACEITO" ends the orchestrator before it asks for anything.
TEST(UpdateCycle, TheOrchestratorAsksNothingOfAnApplicationThatDoesNotAcceptIt) {
  for (const char* reply : {"refuse", "wrong", "silent"}) {
    SCOPED_TRACE(reply);
    update_cycle cycle({std::string("status_reply ") + reply + "\n", "confirm yes\n"});
    ASSERT_TRUE(cycle.ready()) << cycle.error();
    background_run user_start(cycle.update().exe(), {}, cycle.user().options(120000));
    EXPECT_EQ(cycle.orchestrator_exit(60000), 210u);
    // It proved itself with the intent's secret all the same.
    const std::string intent = read_file(cycle.work() + L"\\intencao.txt");
    const std::size_t at = intent.find("\nsegredo ") + 9;
    EXPECT_EQ(read_file(cycle.work() + L"\\status.recebido"),
              "VORTALINE-ATUALIZAR 1\n" + intent.substr(at, 32) + "\nORQUESTRADOR\n");
    EXPECT_FALSE(file_exists(cycle.work() + L"\\resultado.json")) << "no record";
    EXPECT_FALSE(file_exists(cycle.install() / L".atualizacao")) << "no applier ran";
    EXPECT_EQ(log_lines_with(cycle.user(), "a JVM de origem não respondeu").size(), 1u);
    cycle.app().stop();
    user_start.wait();
  }
}

}  // namespace
}  // namespace vortaline::testing
