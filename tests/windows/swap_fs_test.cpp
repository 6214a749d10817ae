// The swap engine on real files through the file-system operations, in this process.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/handle_win.h"
#include "interrupted_swap_win.h"
#include "support_win.h"
#include "updater/apply_sequence.h"
#include "updater/swap_fs_win.h"
#include "updater/work_folder_win.h"

namespace vortaline::testing {
namespace {

using namespace vortaline::updater;

// The size is passed along, so the copy does not depend on finding a terminator.
std::u16string u16(const std::wstring& s) { return std::u16string(as_u16(s.c_str()), s.size()); }

// One list serves the journal, the context and the engine calls, which must agree on it. As the
// expectations below show, it covers the three kinds of change: app/lib/a.jar is replaced,
// drivers/x/novo.dll is added and app/velho.txt is removed.
const auto& entries = small_update;

class FileSystemSwap : public ::testing::Test {
 protected:
  // Leaves the folder as it stands just before the first move: files staged, lock held, journal at
  // comprometido. There is no TearDown, so each test releases the lock itself.
  void SetUp() override {
    paths_ = make_update_paths(u16(dir_.path()));
    stage_small_update(dir_.path());
    ASSERT_EQ(take_update_lock(paths_), lock_result::taken);
    ASSERT_TRUE(write_journal(paths_, journal_state::comprometido, entries));
    context_ = make_fs_swap_context(paths_, entries);
    // ops_ works on context_ itself and not on a snapshot: the link test changes context_.links
    // after this line and expects ops_ to obey.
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
  // Takes the swap to the point where both endings are still possible: the new files are in place,
  // the journal says aplicado, and the removed file still exists under old, from where an undo can
  // bring it back.
  void apply() {
    ASSERT_EQ(roll_forward(ops_, entries), std::nullopt);
    ASSERT_TRUE(ops_.set_journal_state(ops_.context, journal_state::aplicado));
    expect_new();
    EXPECT_EQ(read_file(dir_ / L".atualizacao\\old\\app\\velho.txt"), "texto antigo");
  }

  // Declared first and so destroyed last: the folder outlives the paths, context and operations
  // that refer to it.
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
  // With true the release also removes the work folder, which by now holds nothing but the lock.
  release_update_lock(paths_, true);
  EXPECT_FALSE(file_exists(dir_ / L".atualizacao"));
}

TEST_F(FileSystemSwap, AppliesThenUndoes) {
  apply();
  // Starts at the state the journal is in; undo_update overwrites it with the state it leaves
  // behind.
  journal_state left = journal_state::aplicado;
  EXPECT_EQ(undo_update(ops_, entries, left), undo_result::undone);
  EXPECT_EQ(left, journal_state::none);
  expect_old();
  release_update_lock(paths_, true);
  EXPECT_FALSE(file_exists(dir_ / L".atualizacao"));
}

TEST_F(FileSystemSwap, ANextUpdateCommitsWhatWasLeftApplied) {
  apply();
  // Stands for a program that ended without committing: the lock goes, but false keeps the work
  // folder and its journal for the next update.
  release_update_lock(paths_, false);
  EXPECT_EQ(read_journal_state(paths_.install_folder), journal_state::aplicado);
  ASSERT_TRUE(finish_pending_commit(paths_));
  expect_new();
  EXPECT_FALSE(file_exists(dir_ / L".atualizacao\\old"));
  EXPECT_FALSE(file_exists(dir_ / L".atualizacao\\journal"));
  // RemoveDirectoryW succeeds only on an empty folder, so this also proves that the lock file is
  // gone.
  EXPECT_TRUE(RemoveDirectoryW((dir_ / L".atualizacao").c_str())) << "left empty";
  EXPECT_TRUE(finish_pending_commit(paths_));  // nothing pending: nothing to do
}

// The room made before COMPROMETIDO: the folders of old, and a reserve as large as the largest
// journal, which the clear-up of the work folder removes with the rest.
TEST_F(FileSystemSwap, MakesTheRoomOfTheSwapBeforeItAndClearsItWithTheWorkFolder) {
  ASSERT_TRUE(ops_.make_room(ops_.context));
  EXPECT_TRUE(file_exists(dir_ / L".atualizacao\\old\\app\\lib"));
  EXPECT_TRUE(file_exists(dir_ / L"drivers\\x")) << "the added file's folder";
  WIN32_FILE_ATTRIBUTE_DATA reserve{};
  ASSERT_TRUE(GetFileAttributesExW((dir_ / L".atualizacao\\reserva").c_str(), GetFileExInfoStandard, &reserve));
  EXPECT_EQ(reserve.nFileSizeLow, journal_encoding_capacity(entries));
  expect_old();
  apply();
  ASSERT_TRUE(commit_update(paths_, entries));
  EXPECT_FALSE(file_exists(dir_ / L".atualizacao\\reserva"));
  release_update_lock(paths_, true);
  EXPECT_FALSE(file_exists(dir_ / L".atualizacao"));
}

// A swap that never began takes the added files' folders away again, but only those that are empty.
TEST_F(FileSystemSwap, TheFoldersMadeForAddedFilesGoOnlyWhenEmpty) {
  for (bool someone_elses_file : {false, true}) {
    SCOPED_TRACE(someone_elses_file ? "a file in the folder" : "the folder empty");
    ASSERT_TRUE(ops_.make_room(ops_.context));
    if (someone_elses_file) ASSERT_TRUE(write_file(dir_ / L"drivers\\x\\outro.txt", "de outro"));
    EXPECT_TRUE(ops_.remove_added_folders(ops_.context));
    EXPECT_EQ(file_exists(dir_ / L"drivers\\x"), someone_elses_file);
    expect_old();
    DeleteFileW((dir_ / L"drivers\\x\\outro.txt").c_str());
  }
  release_update_lock(paths_, false);
}

// On NTFS a junction at <install>\app (made by anyone who could write the install folder)
// would send the move to wherever it points; the move must be refused as access denied. This
// Wine cannot make junctions, so the folder is reported as a reparse point through the seam.
TEST_F(FileSystemSwap, RefusesAMoveThroughALinkAsAViolation) {
  std::u16string link = paths_.install_folder + u"\\app";
  // The seam keeps a pointer to the local string, so assigning to link later moves the pretended
  // link without installing the seam again.
  context_.links.context = &link;
  context_.links.is_reparse_point = [](void* c, const std::u16string& path) {
    // Matches the app folder alone, not the paths below it, so refusing app/lib/a.jar proves that
    // the parent folders are checked too.
    return path == *static_cast<std::u16string*>(c);
  };
  EXPECT_FALSE(ops_.move(ops_.context, place::install, place::old, "app/lib/a.jar", false));
  EXPECT_EQ(context_.last_error, static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(ops_.classify_last_error(ops_.context), io_error_class::violation);
  EXPECT_FALSE(ops_.delete_file(ops_.context, "app/velho.txt"));
  // The whole roll-forward must stop on the violation, with no file changed, not even the one
  // under drivers, which lies outside the link.
  EXPECT_EQ(roll_forward(ops_, entries), io_error_class::violation);
  expect_old();
  // Staged copies and old are checked too: a link at the work folder.
  link = paths_.work_folder;
  // The app folder is no longer a link here; the refusal now comes from the source side of the
  // move.
  EXPECT_FALSE(ops_.move(ops_.context, place::novo, place::install, "drivers/x/novo.dll", true));
  EXPECT_FALSE(file_exists(dir_ / L"drivers\\x\\novo.dll"));
  release_update_lock(paths_, false);
}

}  // namespace
}  // namespace vortaline::testing

namespace vortaline::testing {
namespace {

using namespace vortaline::updater;

using order = apply_ending;

long run_cut(const temp_folder& dir, order what, long steps) { return swap_cut_after(dir.path(), what, steps); }

// Stops the swap after each step of each ending, then recovers as a later start would. The jar
// tells which version was left, and the other two files must agree with it, so a mixture fails.
TEST(RealFilesCrash, RecoveryAfterAStopAtEveryStepLeavesExactlyOneVersion) {
  long points = 0;
  for (order what : {order::commit, order::undo, order::keep}) {
    long total;
    {
      temp_folder whole;
      // A limit of 1000 is meant to let the run finish; its return value then bounds the stops. If
      // it is 12, k goes from 1 to 12, each time in a fresh folder.
      total = run_cut(whole, what, 1000);
      ASSERT_GT(total, 0);
    }
    for (long k = 1; k <= total; ++k) {
      SCOPED_TRACE(::testing::Message() << "order " << static_cast<int>(what) << ", stop after " << k);
      temp_folder dir;
      ASSERT_GE(run_cut(dir, what, k), 0);
      // Read before the recovery, which changes the journal; the expectations below depend on the
      // state at the stop.
      const journal_state state = read_journal_state(std::u16string(as_u16(dir.path().c_str())));
      update_paths paths = make_update_paths(std::u16string(as_u16(dir.path().c_str())));
      ASSERT_EQ(take_update_lock(paths), lock_result::taken);
      recovery_outcome outcome = recover_journal(paths);
      release_update_lock(paths, true);
      ++points;
      const bool new_version = read_file(dir / L"app\\lib\\a.jar") == "abc";
      if (new_version) {
        EXPECT_TRUE(file_exists(dir / L"drivers\\x\\novo.dll"));
        EXPECT_FALSE(file_exists(dir / L"app\\velho.txt"));
      } else {
        EXPECT_EQ(read_file(dir / L"app\\lib\\a.jar"), "a antigo");
        EXPECT_EQ(read_file(dir / L"app\\velho.txt"), "texto antigo");
        EXPECT_FALSE(file_exists(dir / L"drivers\\x\\novo.dll"));
      }
      // Where the journal stood at the stop decides the version; without a journal the run had
      // already cleared its work folder after committing or undoing.
      const bool forward = state == journal_state::comprometido || state == journal_state::aplicado ||
                           state == journal_state::concluido || (state == journal_state::none && what == order::commit);
      // For example, with no journal left, a commit run must show the new version and an undo run
      // the old one.
      EXPECT_EQ(new_version, forward) << "journal state " << static_cast<int>(state);
      EXPECT_EQ(outcome.result, state == journal_state::revertendo ? recovery_result::undone : recovery_result::done);
      // Recovery brings these two states to aplicado and leaves the commit for later. From the
      // others no journal may remain. The lock was already released with true, so that release
      // must spare an aplicado journal.
      const bool settles_applied = state == journal_state::comprometido || state == journal_state::aplicado;
      EXPECT_EQ(outcome.state, settles_applied ? journal_state::aplicado : journal_state::none);
      EXPECT_EQ(read_journal_state(paths.install_folder), outcome.state);
    }
  }
  std::printf("real-file crash points: %ld\n", points);
}

}  // namespace
}  // namespace vortaline::testing
