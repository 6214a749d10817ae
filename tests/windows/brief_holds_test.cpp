// The real applier with files held by another process (the tests' lock_holder) in each sharing
// mode: held for a moment, as an on-access scanner or an indexer holds a file, the update waits
// and completes; held for longer than the applier waits, it stops with the reason of a file in
// use and the installation is exactly as it was.
#include <gtest/gtest.h>

#include <string>

#include "staged_update_win.h"
#include "support_win.h"
#include "update_peer_support_win.h"

namespace vortaline::testing {
namespace {

constexpr DWORD moment_ms = 1200;  // less than the applier waits for one file
constexpr DWORD lasting_ms = 0;    // until the test ends

struct held_case {
  const char* name;
  const wchar_t* mode;  // lock_holder's sharing: open (reading), shared (reading and writing), exclusive (nothing)
  bool staged;          // the staged file (read for the copy into novo), else the installed one (replaced)
  DWORD hold_ms;
  const char* lines;
  DWORD code;
  bool new_version;
};

const held_case held_cases[] = {
    {"installed, sharing reading, a moment", L"open", false, moment_ms, "PRONTO-PARA-TROCAR\nAPLICADO\nCONCLUIDO\n", 0, true},
    {"installed, sharing reading and writing, a moment", L"shared", false, moment_ms,
     "PRONTO-PARA-TROCAR\nAPLICADO\nCONCLUIDO\n", 0, true},
    {"installed, sharing nothing, a moment", L"exclusive", false, moment_ms, "PRONTO-PARA-TROCAR\nAPLICADO\nCONCLUIDO\n", 0,
     true},
    {"staged, sharing nothing, a moment", L"exclusive", true, moment_ms, "PRONTO-PARA-TROCAR\nAPLICADO\nCONCLUIDO\n", 0, true},
    {"installed, sharing reading, too long", L"open", false, lasting_ms, "PRONTO-PARA-TROCAR\nEM-USO\n", 213, false},
    {"installed, sharing reading and writing, too long", L"shared", false, lasting_ms, "PRONTO-PARA-TROCAR\nEM-USO\n", 213,
     false},
    {"installed, sharing nothing, too long", L"exclusive", false, lasting_ms, "PRONTO-PARA-TROCAR\nEM-USO\n", 213, false},
    {"staged, sharing nothing, too long", L"exclusive", true, lasting_ms, "FALHOU PREPARO\n", 212, false},
};

TEST(ApplierBriefHolds, AFileHeldForAMomentIsWaitedForAndOneHeldTooLongStopsTheUpdateUnchanged) {
  for (const held_case& c : held_cases) {
    SCOPED_TRACE(c.name);
    staged_update update;
    ASSERT_TRUE(update.ready()) << update.error();
    const std::wstring target =
        c.staged ? update.staging() + L"\\drivers\\leitor.sys" : update.install() / L"drivers\\leitor.sys";
    held_by_other_process holder(c.mode, target, update.scratch(), c.hold_ms);
    ASSERT_EQ(holder.answer(), "1");

    peer_outcome outcome = run_applier_with_peer(update.exe(), update.intent());

    EXPECT_EQ(outcome.lines, c.lines);
    EXPECT_EQ(outcome.exit_code, c.code);
    holder.kill();  // a file held without sharing cannot be read back either
    const std::string difference =
        tree_difference(c.new_version ? update.new_tree() : update.old_tree(), update.current_tree());
    EXPECT_TRUE(difference.empty()) << "exactly the " << (c.new_version ? "new" : "old")
                                    << " installation, work folder gone:\n" << difference;
  }
}

}  // namespace
}  // namespace vortaline::testing
