// The swap engine on real files through the file-system operations, in this process.
#include <gtest/gtest.h>

#include <string>

#include "common/handle_win.h"
#include "support_win.h"
#include "updater/swap_fs_win.h"
#include "updater/work_folder_win.h"

namespace vortaline::testing {
namespace {

using namespace vortaline::updater;

std::u16string u16(const std::wstring& s) { return std::u16string(as_u16(s.c_str()), s.size()); }

const std::string abc_hash = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string empty_hash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const journal_entry entries[] = {{op_substituir, "app/lib/a.jar", abc_hash},
                                 {op_adicionar, "drivers/x/novo.dll", empty_hash},
                                 {op_remover, "app/velho.txt", {}}};

class FileSystemSwap : public ::testing::Test {
 protected:
  void SetUp() override {
    paths_ = make_update_paths(u16(dir_.path()));
    ASSERT_TRUE(write_file(dir_ / L"app\\lib\\a.jar", "a antigo"));
    ASSERT_TRUE(write_file(dir_ / L"app\\velho.txt", "texto antigo"));
    ASSERT_TRUE(write_file(dir_ / L".atualizacao\\novo\\app\\lib\\a.jar", "abc"));
    ASSERT_TRUE(write_file(dir_ / L".atualizacao\\novo\\drivers\\x\\novo.dll", ""));
    ASSERT_EQ(take_update_lock(paths_), 1);
    ASSERT_TRUE(write_journal(paths_, state_comprometido, entries));
    context_ = make_fs_swap_context(paths_, entries);
    ops_ = fs_swap_ops(context_);
  }

  void expect_new() {
    EXPECT_EQ(read_file(dir_ / L"app\\lib\\a.jar"), "abc");
    EXPECT_TRUE(file_exists(dir_ / L"drivers\\x\\novo.dll"));
    EXPECT_FALSE(file_exists(dir_ / L"app\\velho.txt"));
  }
  void expect_old() {
    EXPECT_EQ(read_file(dir_ / L"app\\lib\\a.jar"), "a antigo");
    EXPECT_EQ(read_file(dir_ / L"app\\velho.txt"), "texto antigo");
    EXPECT_FALSE(file_exists(dir_ / L"drivers\\x\\novo.dll"));
  }
  void apply() {
    ASSERT_EQ(roll_forward(ops_, entries), 0);
    ASSERT_TRUE(ops_.set_journal_state(ops_.context, state_aplicado));
    expect_new();
    EXPECT_EQ(read_file(dir_ / L".atualizacao\\old\\app\\velho.txt"), "texto antigo");
  }

  temp_folder dir_;
  update_paths paths_;
  fs_swap_context context_;
  swap_ops ops_;
};

TEST_F(FileSystemSwap, AppliesThenCommits) {
  apply();
  ASSERT_TRUE(commit_update(paths_, entries));
  expect_new();
  EXPECT_FALSE(file_exists(dir_ / L".atualizacao\\old"));
  EXPECT_FALSE(file_exists(dir_ / L".atualizacao\\journal"));
  EXPECT_TRUE(file_exists(dir_ / L".atualizacao\\trava"));  // the clear-up spares the held lock
  release_update_lock(paths_, true);
  EXPECT_FALSE(file_exists(dir_ / L".atualizacao"));
}

TEST_F(FileSystemSwap, AppliesThenUndoes) {
  apply();
  int left = state_aplicado;
  EXPECT_EQ(undo_update(ops_, entries, left), 0);
  EXPECT_EQ(left, state_none);
  expect_old();
  release_update_lock(paths_, true);
  EXPECT_FALSE(file_exists(dir_ / L".atualizacao"));
}

TEST_F(FileSystemSwap, ANextUpdateCommitsWhatWasLeftApplied) {
  apply();
  release_update_lock(paths_, false);
  EXPECT_EQ(read_journal_state(paths_.install_folder), state_aplicado);
  ASSERT_TRUE(finish_pending_commit(paths_));
  expect_new();
  EXPECT_FALSE(file_exists(dir_ / L".atualizacao\\old"));
  EXPECT_FALSE(file_exists(dir_ / L".atualizacao\\journal"));
  EXPECT_TRUE(RemoveDirectoryW((dir_ / L".atualizacao").c_str())) << "left empty";
  EXPECT_TRUE(finish_pending_commit(paths_));  // nothing pending: nothing to do
}

// On NTFS a junction at <install>\app (made by anyone who could write the install folder)
// would send the move to wherever it points; the move must be refused as access denied. This
// Wine cannot make junctions, so the folder is reported as a reparse point through the seam.
TEST_F(FileSystemSwap, RefusesAMoveThroughALinkAsAViolation) {
  std::u16string link = paths_.install_folder + u"\\app";
  context_.links.context = &link;
  context_.links.is_reparse_point = [](void* c, const std::u16string& path) {
    return path == *static_cast<std::u16string*>(c);
  };
  EXPECT_FALSE(ops_.move(ops_.context, place::install, place::old, "app/lib/a.jar", false));
  EXPECT_EQ(context_.last_error, static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(ops_.classify_last_error(ops_.context), io_violation);
  EXPECT_FALSE(ops_.delete_file(ops_.context, "app/velho.txt"));
  EXPECT_EQ(roll_forward(ops_, entries), io_violation);
  expect_old();
  // Staged copies and old are checked too: a link at the work folder.
  link = paths_.work_folder;
  EXPECT_FALSE(ops_.move(ops_.context, place::novo, place::install, "drivers/x/novo.dll", true));
  EXPECT_FALSE(file_exists(dir_ / L"drivers\\x\\novo.dll"));
  release_update_lock(paths_, false);
}

}  // namespace
}  // namespace vortaline::testing
