// An update that removes files, through the real applier on a real installation: the removed file
// is gone after the commit and back byte for byte after the undo; one the installation does not
// hold is no fault. A file where the update needs a folder is moved away the same way.
#include <gtest/gtest.h>

#include <string>

#include "staged_update_win.h"
#include "support_win.h"
#include "update_peer_support_win.h"

namespace vortaline::testing {
namespace {

constexpr char removed_path[] = "app/lib/old-1.0.jar";

struct ending_row {
  const char* order;
  const char* final_event;
  DWORD code;
};
const ending_row endings[] = {{"COMMIT", "CONCLUIDO", 0}, {"DESFAZER", "REVERTIDO", 214}};

// Runs the applier on `update` with the order of `r` and checks its events and exit code.
void apply_with_order(staged_update& update, const ending_row& r) {
  peer_script script;
  script.order = r.order;
  peer_outcome outcome = run_applier_with_peer(update.exe(), update.intent(), script);
  ASSERT_TRUE(outcome.finished) << outcome.peer_ending();
  EXPECT_EQ(outcome.lines, "PRONTO-PARA-TROCAR\nAPLICADO\n" + std::string(r.final_event) + "\n");
  EXPECT_EQ(outcome.exit_code, r.code);
}

TEST(ApplierRemoval, ARemovedFileIsGoneAfterTheCommitAndBackAfterTheUndo) {
  for (const ending_row& r : endings) {
    SCOPED_TRACE(r.order);
    update_plan plan = standard_plan();
    std::string bytes(70000, '\0');
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>(k * 31 >> 2);
    plan.installed[removed_path] = bytes;
    staged_update update(plan);
    ASSERT_TRUE(update.ready()) << update.error();
    ASSERT_TRUE(update.sign_manifest(update.manifest() + "remover " + removed_path +
                                     "\nremover drivers/nunca-instalado.sys\n"));
    apply_with_order(update, r);

    file_tree want = r.code == 0 ? update.new_tree() : update.old_tree();
    if (r.code == 0) want.erase(removed_path);
    const std::string difference = tree_difference(files_of(want), files_of(update.current_tree()));
    EXPECT_TRUE(difference.empty()) << difference;
    if (r.code != 0) EXPECT_EQ(update.current_tree().at(removed_path), bytes);
  }
}

// app/novo is a file where the update adds app/novo/pasta/adicionado.txt: the commit leaves the
// new installation, the undo the old one exactly, with no folder of the update left behind.
TEST(ApplierRemoval, AFileWhereTheUpdateNeedsAFolderIsMovedAwayAndComesBackWithTheUndo) {
  constexpr char in_the_way[] = "app/novo";
  for (const ending_row& r : endings) {
    SCOPED_TRACE(r.order);
    update_plan plan = standard_plan();
    plan.installed[in_the_way] = "um arquivo onde a atualização põe uma pasta";
    staged_update update(plan);
    ASSERT_TRUE(update.ready()) << update.error();
    apply_with_order(update, r);

    file_tree want = r.code == 0 ? update.new_tree() : update.old_tree();
    if (r.code == 0) want.erase(in_the_way);
    const std::string difference = tree_difference(want, update.current_tree());
    EXPECT_TRUE(difference.empty()) << difference;
  }
}

}  // namespace
}  // namespace vortaline::testing
