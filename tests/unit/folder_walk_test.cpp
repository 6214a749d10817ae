// Which account an elevated update trusts as an administrator, and the folders it asks about
// before it changes anything. This Wine runs every process as one user in both tokens and keeps
// no access list but its own, so the Windows situations are rows here.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "updater/folder_access.h"

namespace vortaline::updater {
namespace {

TEST(RunningAccount, TrustedOnlyWhenTheUnelevatedStarterIsAnotherUser) {
  struct row {
    const char* windows_situation;
    account_facts facts;
    bool trusted;
  };
  const row rows[] = {
      {"a standard user gave an administrator's password: the elevated process is the administrator's",
       {true, true, false}, true},
      {"an administrator in Admin Approval Mode confirmed the prompt: the same user in both tokens",
       {true, true, true}, false},
      {"the starter's token cannot be read (it ended, or was another session's)", {true, false, false}, false},
      {"not elevated at all", {false, true, false}, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.windows_situation);
    EXPECT_EQ(running_account_trusted(r.facts), r.trusted);
  }
}

// A file system of folder verdicts; every question is recorded.
struct folders {
  std::map<std::u16string, folder_verdict> known;  // anything else is protected
  std::vector<std::u16string> asked;

  bool walk(std::vector<std::u16string> roots, const std::vector<journal_entry>& entries) {
    return plan_folders_protected(roots, entries, [this](const std::u16string& folder) {
      asked.push_back(folder);
      auto found = known.find(folder);
      return found == known.end() ? folder_verdict::protected_folder : found->second;
    });
  }
};

const std::vector<journal_entry> plan = {
    {journal_operation::substituir, "app/lib/a.jar", {}},
    {journal_operation::adicionar, "app/lib/ext/b.jar", {}},
    {journal_operation::remover, "drivers/x64/c.dll", {}},
    {journal_operation::substituir, "App/LIB/d.jar", {}},  // the same folders in another case
    {journal_operation::substituir, "app/VERSAO.txt", {}},
};

TEST(PlanFolders, EveryFolderOfEveryPathUnderEachRootIsAskedOnce) {
  folders fs;
  EXPECT_TRUE(fs.walk({u"I", u"I\\.atualizacao\\novo"}, plan));
  const std::vector<std::u16string> expected = {
      u"I",       u"I\\app",      u"I\\app\\lib",      u"I\\app\\lib\\ext",      u"I\\drivers",
      u"I\\drivers\\x64",         u"I\\.atualizacao\\novo", u"I\\.atualizacao\\novo\\app",
      u"I\\.atualizacao\\novo\\app\\lib", u"I\\.atualizacao\\novo\\app\\lib\\ext",
      u"I\\.atualizacao\\novo\\drivers", u"I\\.atualizacao\\novo\\drivers\\x64"};
  EXPECT_EQ(fs.asked, expected);
}

TEST(PlanFolders, AnyUnprotectedFolderOnAnyPathRefusesThePlan) {
  for (const std::u16string folder : {u"I", u"I\\app\\lib\\ext", u"I\\drivers\\x64", u"N\\app"}) {
    SCOPED_TRACE(std::string(folder.begin(), folder.end()));
    folders fs;
    fs.known[folder] = folder_verdict::unprotected;
    EXPECT_FALSE(fs.walk({u"I", u"N"}, plan));
  }
}

TEST(PlanFolders, AMissingFolderEndsItsPathAndAMissingRootAllOfIt) {
  folders fs;
  fs.known[u"I\\app\\lib"] = folder_verdict::missing;
  fs.known[u"O"] = folder_verdict::missing;
  EXPECT_TRUE(fs.walk({u"I", u"O"}, plan));
  const std::vector<std::u16string> expected = {u"I", u"I\\app", u"I\\app\\lib", u"I\\drivers", u"I\\drivers\\x64",
                                                u"O"};
  EXPECT_EQ(fs.asked, expected);
}

}  // namespace
}  // namespace vortaline::updater
