// An update that removes files, through the real applier on a real installation: the removed file
// is gone after the commit and back byte for byte after the undo; one the installation does not
// hold is no fault.
#include <gtest/gtest.h>

#include <string>

#include "staged_update_win.h"
#include "support_win.h"
#include "update_peer_support_win.h"

namespace vortaline::testing {
namespace {

constexpr char removed_path[] = "app/lib/old-1.0.jar";

TEST(ApplierRemoval, ARemovedFileIsGoneAfterTheCommitAndBackAfterTheUndo) {
  struct row {
    const char* order;
    const char* final_event;
    DWORD code;
  };
  const row rows[] = {{"COMMIT", "CONCLUIDO", 0}, {"DESFAZER", "REVERTIDO", 214}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.order);
    update_plan plan = standard_plan();
    std::string bytes(70000, '\0');
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>(k * 31 >> 2);
    plan.installed[removed_path] = bytes;
    staged_update update(plan);
    ASSERT_TRUE(update.ready()) << update.error();
    ASSERT_TRUE(update.sign_manifest(update.manifest() + "remover " + removed_path +
                                     "\nremover drivers/nunca-instalado.sys\n"));
    peer_script script;
    script.order = r.order;
    peer_outcome outcome = run_applier_with_peer(update.exe(), update.intent(), script);
    ASSERT_TRUE(outcome.finished) << outcome.peer_ending();
    EXPECT_EQ(outcome.lines, "PRONTO-PARA-TROCAR\nAPLICADO\n" + std::string(r.final_event) + "\n");
    EXPECT_EQ(outcome.exit_code, r.code);

    file_tree want = r.code == 0 ? update.new_tree() : update.old_tree();
    if (r.code == 0) want.erase(removed_path);
    const std::string difference = tree_difference(files_of(want), files_of(update.current_tree()));
    EXPECT_TRUE(difference.empty()) << difference;
    if (r.code != 0) EXPECT_EQ(update.current_tree().at(removed_path), bytes);
  }
}

}  // namespace
}  // namespace vortaline::testing
