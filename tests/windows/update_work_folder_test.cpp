// The update work folder on real files under Wine: atomic rewrites, the journal on disk, the
// delete-on-close lock across processes, and clearing trees.
#include <gtest/gtest.h>

#include <string>

#include "common/handle_win.h"
#include "support_win.h"
#include "updater/file_io_win.h"
#include "updater/journal.h"
#include "updater/work_folder_win.h"

namespace vortaline::testing {
namespace {

using namespace vortaline::updater;

// On Windows wchar_t and char16_t are both 16 bits, so the units carry over one for one. The
// length is passed along, so the copy does not depend on finding a terminator.
std::u16string u16(const std::wstring& s) { return std::u16string(as_u16(s.c_str()), s.size()); }

// Covers the three ways a rewrite can end: the new content in place, a refused replacement that
// leaves the old content, and a temporary file that cannot be created.
TEST(WriteFileAtomically, ReplacesTheFileOrKeepsTheOldOneWhole) {
  temp_folder dir;
  const std::wstring path = dir / L"registro.json";
  // The extra 7 bytes make 3,145,735 in all, so the last piece is a short one and a loop that only
  // handles full pieces would fail here.
  const std::string old_text(3 * 1024 * 1024 + 7, 'v');  // several 1 MiB pieces
  ASSERT_TRUE(write_file_atomically(u16(path), old_text.data(), old_text.size()));
  EXPECT_EQ(read_file(path), old_text);
  EXPECT_FALSE(file_exists(path + L".tmp"));

  {
    // Held open without delete sharing, the file cannot be replaced: the move fails.
    unique_handle held(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    const std::string new_text = "novo";
    // Cleared first, so that the code read below can only come from this call and not from an
    // earlier one.
    SetLastError(0);
    EXPECT_FALSE(write_file_atomically(u16(path), new_text.data(), new_text.size()));
    // Read at once, because the file helpers and the closing of `held` call the system too and may
    // change it. Either code is an acceptable report of the refused move.
    DWORD error = GetLastError();
    EXPECT_TRUE(error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) << error;
  }
  // The scope above has closed the blocking handle; the failed attempt must have left the old
  // bytes and no temporary file.
  EXPECT_EQ(read_file(path), old_text);
  EXPECT_FALSE(file_exists(path + L".tmp"));

  // A folder that does not exist: the temporary file cannot even be made.
  SetLastError(0);
  EXPECT_FALSE(write_file_atomically(u16(dir / L"falta\\x.txt"), "x", 1));
  // The missing part is the parent folder, so the code is "path not found" and not "file not
  // found".
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(ReadWholeFile, ReadsUpToItsLimitAndNoMore) {
  temp_folder dir;
  const std::wstring path = dir / L"dados";
  const std::string bytes(2 * 1024 * 1024 + 1, 'x');
  ASSERT_TRUE(write_file(path, bytes));
  unique_handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  std::vector<char> out;
  std::size_t size = 0;
  // The file has 2,097,153 bytes; a limit of 2,097,152 must be refused outright, not answered with
  // a shortened read.
  EXPECT_FALSE(read_whole_file(file.get(), bytes.size() - 1, out, size));
  // The same handle is used after the refusal, so this call must still deliver the file from its
  // first byte. A limit equal to the size is enough.
  ASSERT_TRUE(read_whole_file(file.get(), bytes.size(), out, size));
  EXPECT_EQ(size, bytes.size());
  EXPECT_EQ(std::string(out.data(), size), bytes);
  // The buffer holds at least one byte beyond `size`, and it is zero, so the content can also be
  // read as terminated text.
  EXPECT_EQ(out[size], 0);
}

const std::string hash_a(64, 'a');

TEST(JournalOnDisk, StateQuickReadAndFullLoad) {
  temp_folder dir;
  const std::u16string install = u16(dir.path());
  update_paths paths = make_update_paths(install);
  // A folder that was never updated has to read as `none`; a missing journal is not damage, and
  // the full load succeeds as well.
  EXPECT_EQ(read_journal_state(install), journal_state::none);  // no work folder
  loaded_journal journal;
  ASSERT_TRUE(load_journal(paths, journal));
  EXPECT_EQ(journal.state, journal_state::none);

  // Only the replacing entry carries a hash. The removing one leaves it empty, which the journal's
  // text shows as "-".
  const journal_entry entries[] = {{journal_operation::substituir, "app/Vortaline.jar", hash_a}, {journal_operation::remover, "drivers/x.dll", {}}};
  // No lock is taken in this test, so the work folder is made by hand before the journal is
  // written into it.
  ASSERT_TRUE(CreateDirectoryW(as_wide(paths.work_folder.c_str()), nullptr));
  ASSERT_TRUE(write_journal(paths, journal_state::comprometido, entries));
  EXPECT_EQ(read_journal_state(install), journal_state::comprometido);
  ASSERT_TRUE(load_journal(paths, journal));
  EXPECT_EQ(journal.state, journal_state::comprometido);
  ASSERT_EQ(journal.entries.size(), 2u);
  EXPECT_EQ(journal.entries[1].path, "drivers/x.dll");

  // Damage below a state line that survived: neither read trusts the journal.
  const std::wstring journal_path(as_wide(paths.journal.c_str()));
  const std::string damaged = "ESTADO APLICADO\nsubstituir app/a.jar " + hash_a + " x\n";
  // The first text has no seal. The second has a seal that matches the damaged bytes, so it can
  // only be refused for the entry line itself, which has a field too many.
  for (const std::string& text : {damaged, damaged + journal_seal(damaged)}) {
    ASSERT_TRUE(write_file(journal_path, text));
    EXPECT_EQ(read_journal_state(install), journal_state::unreadable);
    EXPECT_FALSE(load_journal(paths, journal));
  }
  // Here the entry is well formed and only the seal is missing. The same text with its seal is
  // accepted below, which shows that the seal alone made the difference.
  const std::string unsealed = "ESTADO APLICADO\nremover app/a.jar -\n";
  ASSERT_TRUE(write_file(journal_path, unsealed));
  EXPECT_EQ(read_journal_state(install), journal_state::unreadable);
  ASSERT_TRUE(write_file(journal_path, unsealed + journal_seal(unsealed)));
  EXPECT_EQ(read_journal_state(install), journal_state::aplicado);

  // An empty journal that exists is unreadable, unlike a missing one, which is `none`.
  ASSERT_TRUE(write_file(journal_path, ""));
  EXPECT_EQ(read_journal_state(install), journal_state::unreadable);

  // A valid journal of exactly the limit loads; one byte more does not.
  auto journal_of_size = [](std::size_t size) {
    const std::size_t seal_size = journal_seal("ESTADO PREPARADO\n").size();  // as long as "FIM 1 ..."
    std::string head = "ESTADO PREPARADO\nremover app/", tail = "b -\n";
    // What is left for the path's filler. `size` must exceed the fixed parts, or this unsigned
    // subtraction would wrap around.
    std::size_t room = size - head.size() - tail.size() - seal_size;
    // Each "a/" takes two bytes, so an odd room needs one more letter: a room of 5 gives "ca/a/"
    // and the path app/ca/a/b, a room of 4 gives app/a/a/b.
    std::string components = room % 2 ? "c" : "";
    for (std::size_t k = 0; k < room / 2; ++k) components += "a/";
    const std::string body = head + components + tail;
    return body + journal_seal(body);
  };
  for (std::size_t size : {journal_size_limit, journal_size_limit + 1}) {
    std::string text = journal_of_size(size);
    // Checks the builder itself; with a length off by one the limit below would be tested at the
    // wrong place.
    ASSERT_EQ(text.size(), size);
    ASSERT_TRUE(write_file(journal_path, text));
    EXPECT_EQ(load_journal(paths, journal), size == journal_size_limit) << size;
  }
}

TEST(UpdateLock, IsBusyWhileHeldAndVanishesWhenItsHolderIsKilled) {
  temp_folder dir;
  temp_folder scratch;
  update_paths paths = make_update_paths(u16(dir.path()));
  const std::wstring lock_file(as_wide(paths.lock_file.c_str()));
  // The lock must belong to another process, since killing its holder is part of the test. The
  // answer "1" says that it has the lock, so nothing below runs too early.
  held_by_other_process holder(L"lock", dir.path(), scratch);
  ASSERT_EQ(holder.answer(), "1");
  EXPECT_TRUE(file_exists(lock_file));
  EXPECT_EQ(take_update_lock(paths), lock_result::held);

  // A killed process runs no cleanup of its own. The system closes its handles, and closing a
  // delete-on-close handle removes the file.
  holder.kill();
  EXPECT_FALSE(file_exists(lock_file));
  ASSERT_EQ(take_update_lock(paths), lock_result::taken);
  EXPECT_TRUE(file_exists(lock_file));
  release_update_lock(paths, true);
  EXPECT_FALSE(file_exists(lock_file));
  EXPECT_FALSE(file_exists(dir / L".atualizacao"));  // empty, so removed
}

// A second name planted for the lock file or the journal's temporary file: the update never
// truncates or writes the file it leads to. A plain lock file left by a machine that stopped
// while an update held it is taken over.
TEST(UpdateLock, NeitherTheLockNorTheJournalIsWrittenThroughAHardLink) {
  temp_folder dir;
  temp_folder elsewhere;
  update_paths paths = make_update_paths(u16(dir.path()));
  const std::wstring lock_file(as_wide(paths.lock_file.c_str()));
  const std::wstring temporary(as_wide((paths.journal + u".tmp").c_str()));
  const std::wstring precious = elsewhere / L"precioso.txt";
  const std::string content = "conteudo de outro lugar";
  ASSERT_TRUE(write_file(precious, content));
  ASSERT_TRUE(CreateDirectoryW(as_wide(paths.work_folder.c_str()), nullptr));
  // Both names lead to the same data as precioso.txt, so truncating or writing through either one
  // would show in its content.
  ASSERT_TRUE(CreateHardLinkW(lock_file.c_str(), precious.c_str(), nullptr));
  ASSERT_TRUE(CreateHardLinkW(temporary.c_str(), precious.c_str(), nullptr));

  EXPECT_EQ(take_update_lock(paths), lock_result::refused);
  EXPECT_EQ(read_file(precious), content);
  EXPECT_FALSE(file_exists(lock_file));  // only the planted name went

  const journal_entry entries[] = {{journal_operation::remover, "app/velho.txt", {}}};
  // The journal is first written under the planted temporary name, so that name has to be detached
  // from the other file before any byte goes out; the write still succeeds.
  ASSERT_TRUE(write_journal(paths, journal_state::preparado, entries));
  EXPECT_EQ(read_file(precious), content);
  EXPECT_EQ(read_journal_state(u16(dir.path())), journal_state::preparado);
  EXPECT_FALSE(file_exists(temporary));

  // This lock file has a single name and no open handle, so it is taken over where the hard link
  // was refused.
  ASSERT_TRUE(write_file(lock_file, ""));
  ASSERT_EQ(take_update_lock(paths), lock_result::taken);
  release_update_lock(paths, false);
  EXPECT_FALSE(file_exists(lock_file));
}

TEST(ClearWorkFolder, RemovesEverythingButTheLockDownTo32LevelsAndNoDeeper) {
  temp_folder dir;
  update_paths paths = make_update_paths(u16(dir.path()));
  // Taking the lock creates the work folder and the file `trava`, which clearing has to leave in
  // place while the lock is held.
  ASSERT_EQ(take_update_lock(paths), lock_result::taken);
  const std::wstring work(as_wide(paths.work_folder.c_str()));
  ASSERT_TRUE(write_file(work + L"\\journal", "ESTADO PREPARADO\n"));
  ASSERT_TRUE(write_file(work + L"\\old\\app\\somente-leitura.jar", "x"));
  // Windows refuses to delete a read-only file, so clearing has to lift the attribute first.
  SetFileAttributesW((work + L"\\old\\app\\somente-leitura.jar").c_str(), FILE_ATTRIBUTE_READONLY);
  std::wstring deep = work + L"\\novo";
  // 31 folders below `novo`, which makes 32 levels counting `novo` itself: the deepest tree that
  // is still cleared.
  for (int k = 0; k < 31; ++k) deep += L"\\d";
  ASSERT_TRUE(write_file(deep + L"\\f.bin", "x"));
  EXPECT_TRUE(clear_work_folder(paths));
  EXPECT_FALSE(file_exists(work + L"\\journal"));
  EXPECT_FALSE(file_exists(work + L"\\old"));
  EXPECT_FALSE(file_exists(work + L"\\novo"));
  EXPECT_TRUE(file_exists(work + L"\\trava"));

  deep += L"\\d";  // 32 levels below novo
  // The first clearing removed the whole chain, so it is built again, now one level deeper.
  ASSERT_TRUE(write_file(deep + L"\\f.bin", "x"));
  // Past the depth limit the call reports failure and the deepest file stays, so a caller can tell
  // that the folder is not empty.
  EXPECT_FALSE(clear_work_folder(paths));
  EXPECT_TRUE(file_exists(deep + L"\\f.bin"));
  release_update_lock(paths, false);
}

}  // namespace
}  // namespace vortaline::testing
