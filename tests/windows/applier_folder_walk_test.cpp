// The folders an elevated update goes through, checked before it changes anything: a folder on
// the way that is a link (here a Unix link, which this Wine shows as a folder reparse point) is
// refused before PRONTO-PARA-TROCAR, whichever folder of the plan it is, and nothing is changed on
// either side of the link. This Wine keeps no access list but its own, so a folder that users may
// change is a row of the native tests only.
#include <gtest/gtest.h>

#include <string>

#include "staged_update_win.h"
#include "support_win.h"
#include "update_peer_support_win.h"

namespace vortaline::testing {
namespace {

std::wstring parent_of(const std::wstring& path) { return path.substr(0, path.rfind(L'\\')); }

TEST(ApplierFolderWalk, AFolderOfThePlanThatIsALinkRefusesTheUpdateBeforeAnythingChanges) {
  for (const wchar_t* folder : {L"app\\lib", L"drivers"}) {
    SCOPED_TRACE(std::string(folder, folder + std::wcslen(folder)));
    staged_update update;
    ASSERT_TRUE(update.ready()) << update.error();
    const std::wstring inside = update.install() / folder;
    const std::wstring real = update.scratch() / L"pasta-real";
    ASSERT_TRUE(MoveFileExW(inside.c_str(), real.c_str(), 0)) << GetLastError();
    unix_folder_link link(real, inside);
    if (!link.made()) GTEST_SKIP() << "no folder link in this Wine";
    const std::wstring around = parent_of(update.install().folder());
    const file_tree before = read_tree(around);
    const file_tree real_before = read_tree(real);

    peer_outcome outcome = run_applier_with_peer(update.exe(), update.intent());

    ASSERT_TRUE(outcome.finished) << outcome.peer_ending();
    EXPECT_EQ(outcome.lines, "FALHOU SEM_ACESSO\n");
    EXPECT_EQ(outcome.exit_code, 212u);
    std::string difference = tree_difference(before, read_tree(around));
    EXPECT_TRUE(difference.empty()) << difference;
    difference = tree_difference(real_before, read_tree(real));
    EXPECT_TRUE(difference.empty()) << difference;
  }
}

}  // namespace
}  // namespace vortaline::testing
