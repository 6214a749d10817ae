// Paths the desktop application names in its intent, as the updater's modes open them: only by
// the path the system resolves and never through a folder link, which the user could re-point
// between the check and the open (this Wine shows a Unix link to a folder as a folder reparse
// point, as Windows shows a junction).
#include <gtest/gtest.h>

#include <string>

#include "common/handle_win.h"
#include "support_win.h"
#include "updater/reopening.h"
#include "updater/user_path_win.h"

namespace vortaline::testing {
namespace {

using namespace vortaline::updater;

std::u16string u16(const std::wstring& s) { return std::u16string(as_u16(s.c_str()), s.size()); }

TEST(UserPaths, AFolderOrFileSettlesOnlyWithoutAFolderLinkOnTheWay) {
  temp_folder dir(L"up");
  ASSERT_TRUE(CreateDirectoryW((dir / L"real").c_str(), nullptr));
  const std::u16string real = settled_user_folder(u16(dir / L"real"));
  ASSERT_FALSE(real.empty());
  EXPECT_EQ(real.substr(real.size() - 5), u"\\real");
  EXPECT_EQ(settled_user_file(u16(dir / L"real\\resultado.json")), real + u"\\resultado.json");
  EXPECT_TRUE(settled_user_folder(u16(dir / L"missing")).empty());
  EXPECT_TRUE(settled_user_file(u16(dir / L"missing\\resultado.json")).empty());

  unix_folder_link link(dir / L"real", dir / L"link");
  if (!link.made()) GTEST_SKIP() << "no folder link in this Wine";
  EXPECT_TRUE(settled_user_folder(u16(dir / L"link")).empty());
  EXPECT_TRUE(settled_user_file(u16(dir / L"link\\resultado.json")).empty());
  ASSERT_TRUE(CreateDirectoryW((dir / L"real\\below").c_str(), nullptr));
  EXPECT_TRUE(settled_user_folder(u16(dir / L"link\\below")).empty()) << "a link higher up counts too";
}

// The confirmation is read as the user's file: through a folder link it does not count.
TEST(UserPaths, AConfirmationReachedThroughAFolderLinkDoesNotConfirm) {
  temp_folder dir(L"up");
  ASSERT_TRUE(CreateDirectoryW((dir / L"real").c_str(), nullptr));
  ASSERT_TRUE(write_file(dir / L"real\\pendente.txt", "VORTALINE-CONFIRMADO 1\nbuildid 1234\nversao 10.2.0\n"));
  intent order;
  order.buildid = 1234;
  order.versao = "10.2.0";
  EXPECT_TRUE(check_confirmation_file(u16(dir / L"real\\pendente.txt"), order, 0));
  unix_folder_link link(dir / L"real", dir / L"link");
  if (!link.made()) GTEST_SKIP() << "no folder link in this Wine";
  EXPECT_FALSE(check_confirmation_file(u16(dir / L"link\\pendente.txt"), order, 0));
}

}  // namespace
}  // namespace vortaline::testing
