// The update cycle's two real 90 s limits, waited for for real: the reopened new version that
// never confirms, and the application that does not close for the swap. Built apart from
// windows_tests so that the quick suite stays quick.
#include <gtest/gtest.h>

#include "update_cycle_support_win.h"

namespace vortaline::testing {
namespace {

TEST(UpdateCycleSlow, ANewVersionThatRunsButNeverConfirmsIsKeptUnconfirmed) {
  quiet_crash_handler();
  update_cycle cycle({"", "confirm no\nlifetime_ms -1\n"});
  ASSERT_TRUE(cycle.ready()) << cycle.error();
  cycle.start();
  EXPECT_EQ(cycle.orchestrator_exit(), 0u);
  EXPECT_EQ(cycle.record_field("desfecho"), "aguardando_confirmacao") << cycle.record();
  EXPECT_EQ(cycle.record_field("motivo"), "prazo");
  EXPECT_EQ(tree_difference(cycle.new_program_files(), cycle.program_files()), "");
  EXPECT_FALSE(file_exists(cycle.work() + L"\\pendente.txt"));
  const std::string log = read_file(cycle.user().log_path());
  EXPECT_NE(log.find("reabertura: prazo (código 0)\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("fim do aplicador: evento 11\r\n"), std::string::npos) << log;
  // The next start of the program is not stopped: the new version runs.
  cycle.app().stop();
  EXPECT_TRUE(cycle.applications_ended(60000));
}

TEST(UpdateCycleSlow, AnApplicationThatDoesNotCloseLeavesTheUpdatePending) {
  quiet_crash_handler();
  update_cycle cycle({"on_ready stay\nlifetime_ms -1\n", "confirm yes\n"});
  ASSERT_TRUE(cycle.ready()) << cycle.error();
  background_run user_start(cycle.update().exe(), {}, cycle.user().options(300000));
  EXPECT_EQ(cycle.orchestrator_exit(), 213u);
  EXPECT_EQ(cycle.events(), (std::vector<std::string>{"PRONTO-PARA-TROCAR", "EM-USO"}));
  EXPECT_EQ(cycle.record_field("desfecho"), "pendente_em_uso") << cycle.record();
  EXPECT_EQ(cycle.record_field("motivo"), "");
  EXPECT_TRUE(cycle.holds_old_version());
  cycle.app().stop();
  EXPECT_EQ(user_start.wait().exit_code, 0u);
  EXPECT_TRUE(cycle.settle(60000)) << "a program of the installation did not end";
}

}  // namespace
}  // namespace vortaline::testing
