// Vortaline.exe --vortaline-recuperar on a real test installation under Wine. Under this Wine
// every process counts as an administrator, so recovery works only under the Windows drive's
// Program Files folder; the installations of these tests are made there.
#include <gtest/gtest.h>

#include <string>

#include "support_win.h"
#include "updater/journal.h"

namespace vortaline::testing {
namespace {

// Contents with well-known SHA-256 digests.
const std::string abc = "abc";
const std::string abc_hash = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string empty_hash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string million_a(1000000, 'a');  // hashed in many 64 KiB pieces
const std::string million_a_hash = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";

const std::string journal_body = "substituir app/lib/a.jar " + abc_hash + "\n" +
                                 "adicionar drivers/x/novo.dll " + empty_hash + "\n" +
                                 "remover app/velho.txt -\n" +
                                 "substituir app/grande.bin " + million_a_hash + "\n";

// The journal of the interrupted update in `state_line`'s state, sealed as the applier writes it.
std::string journal_in(const std::string& state_line) {
  const std::string body = state_line + "\n" + journal_body;
  return body + updater::journal_seal(body);
}

install_knobs under_program_files() {
  install_knobs knobs;
  knobs.parent = L"C:\\Program Files";
  return knobs;
}

// An update interrupted right after it was committed: every new file staged, nothing moved.
void stage_interrupted_update(const test_install& install, const std::string& grande_staged = million_a) {
  ASSERT_TRUE(write_file(install / L"app\\lib\\a.jar", "a antigo"));
  ASSERT_TRUE(write_file(install / L"app\\velho.txt", "texto antigo"));
  ASSERT_TRUE(write_file(install / L"app\\grande.bin", "grande antigo"));
  ASSERT_TRUE(write_file(install / L".atualizacao\\novo\\app\\lib\\a.jar", abc));
  ASSERT_TRUE(write_file(install / L".atualizacao\\novo\\drivers\\x\\novo.dll", ""));
  ASSERT_TRUE(write_file(install / L".atualizacao\\novo\\app\\grande.bin", grande_staged));
  ASSERT_TRUE(write_file(install / L".atualizacao\\journal", journal_in("ESTADO COMPROMETIDO")));
}

run_result recover(const test_install& install) {
  run_result r = run_program(install.exe(), {L"--vortaline-recuperar"});
  EXPECT_TRUE(r.boxes.empty()) << "recovery never shows a box";
  return r;
}

void expect_old_version(const test_install& install) {
  EXPECT_EQ(read_file(install / L"app\\lib\\a.jar"), "a antigo");
  EXPECT_EQ(read_file(install / L"app\\velho.txt"), "texto antigo");
  EXPECT_EQ(read_file(install / L"app\\grande.bin"), "grande antigo");
  EXPECT_FALSE(file_exists(install / L"drivers\\x\\novo.dll"));
}

TEST(RecoveryMode, CompletesAnInterruptedUpdate) {
  test_install install(under_program_files());
  stage_interrupted_update(install);
  run_result r = recover(install);
  EXPECT_EQ(r.exit_code, 0u);
  EXPECT_EQ(read_file(install / L".atualizacao\\journal"), journal_in("ESTADO APLICADO"));
  EXPECT_EQ(read_file(install / L"app\\lib\\a.jar"), abc);
  EXPECT_EQ(read_file(install / L"app\\grande.bin"), million_a);
  EXPECT_TRUE(file_exists(install / L"drivers\\x\\novo.dll"));
  EXPECT_FALSE(file_exists(install / L"app\\velho.txt"));
  // The replaced files wait in old until the update is committed.
  EXPECT_EQ(read_file(install / L".atualizacao\\old\\app\\lib\\a.jar"), "a antigo");
  EXPECT_EQ(read_file(install / L".atualizacao\\old\\app\\velho.txt"), "texto antigo");
  EXPECT_FALSE(file_exists(install / L".atualizacao\\novo\\app\\lib\\a.jar"));
  EXPECT_FALSE(file_exists(install / L".atualizacao\\trava"));
}

TEST(RecoveryMode, UndoesAnUpdateWhoseStagedCopyIsDamaged) {
  test_install install(under_program_files());
  std::string damaged = million_a;
  damaged[700000] = 'b';
  stage_interrupted_update(install, damaged);
  run_result r = recover(install);
  EXPECT_EQ(r.exit_code, 217u);
  expect_old_version(install);
  EXPECT_FALSE(file_exists(install / L".atualizacao"));  // cleared, then removed when empty
}

// A file held open by another program is a file in use, whether it is the installed file or its
// staged copy (any account that can read the install folder can hold one open without sharing):
// the update stays committed for a later try, and the staged copy is never taken for damage.
TEST(RecoveryMode, AHeldFileLeavesTheUpdateCommittedForALaterTry) {
  struct row {
    const wchar_t* mode;  // how lock_holder opens it
    const wchar_t* held;
  };
  const row rows[] = {{L"open", L"app\\grande.bin"}, {L"exclusive", L".atualizacao\\novo\\app\\grande.bin"}};
  for (const row& c : rows) {
    SCOPED_TRACE(narrow(c.held));
    test_install install(under_program_files());
    stage_interrupted_update(install);
    temp_folder scratch;
    {
      held_by_other_process holder(c.mode, install / c.held, scratch);
      ASSERT_EQ(holder.answer(), "1");
      run_result r = recover(install);
      EXPECT_EQ(r.exit_code, 215u);
      EXPECT_EQ(read_file(install / L".atualizacao\\journal"), journal_in("ESTADO COMPROMETIDO"));
      EXPECT_EQ(read_file(install / L"app\\grande.bin"), "grande antigo");
    }
    EXPECT_EQ(read_file(install / L".atualizacao\\novo\\app\\grande.bin"), million_a);
    // Once the file is free, the next recovery finishes the update.
    run_result r = recover(install);
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_EQ(read_file(install / L"app\\grande.bin"), million_a);
    EXPECT_EQ(read_file(install / L".atualizacao\\journal"), journal_in("ESTADO APLICADO"));
  }
}

TEST(RecoveryMode, WithoutAJournalRemovesAnEmptyWorkFolder) {
  test_install install(under_program_files());
  ASSERT_TRUE(CreateDirectoryW((install / L".atualizacao").c_str(), nullptr));
  run_result r = recover(install);
  EXPECT_EQ(r.exit_code, 0u);
  EXPECT_FALSE(file_exists(install / L".atualizacao"));
}

TEST(RecoveryMode, RefusesWhileAnotherProcessHoldsTheLock) {
  test_install install(under_program_files());
  stage_interrupted_update(install);
  temp_folder scratch;
  held_by_other_process holder(L"lock", install.folder(), scratch);
  ASSERT_EQ(holder.answer(), "1");
  run_result r = recover(install);
  EXPECT_EQ(r.exit_code, 216u);
  expect_old_version(install);
}

TEST(RecoveryMode, RefusesAnUnreadableJournalAndLeavesIt) {
  test_install install(under_program_files());
  stage_interrupted_update(install);
  const std::string damaged = journal_in("ESTADO COMPROMETIDO") + "\n";  // an empty last line
  ASSERT_TRUE(write_file(install / L".atualizacao\\journal", damaged));
  run_result r = recover(install);
  EXPECT_EQ(r.exit_code, 212u);
  EXPECT_EQ(read_file(install / L".atualizacao\\journal"), damaged);
  expect_old_version(install);
}

// A file in old or novo that no entry names may be the only copy of something: the clear-up
// after an undone update leaves the work folder rather than delete it.
TEST(RecoveryMode, ClearsTheWorkFolderOnlyOfTheFilesItsJournalNames) {
  for (const wchar_t* stray : {L".atualizacao\\old\\app\\lib\\outro.jar", L".atualizacao\\novo\\app\\velho.txt"}) {
    SCOPED_TRACE(narrow(stray));
    test_install install(under_program_files());
    ASSERT_TRUE(write_file(install / L".atualizacao\\old\\app\\lib\\a.jar", "a antigo"));
    ASSERT_TRUE(write_file(install / L".atualizacao\\novo\\app\\grande.bin", million_a));
    ASSERT_TRUE(write_file(install / stray, "a unica copia"));
    ASSERT_TRUE(write_file(install / L".atualizacao\\journal", journal_in("ESTADO REVERTIDO")));
    EXPECT_EQ(recover(install).exit_code, 212u);
    EXPECT_EQ(read_file(install / stray), "a unica copia");
    EXPECT_EQ(read_file(install / L".atualizacao\\journal"), journal_in("ESTADO REVERTIDO"));

    ASSERT_TRUE(DeleteFileW((install / stray).c_str()));
    EXPECT_EQ(recover(install).exit_code, 0u);
    EXPECT_FALSE(file_exists(install / L".atualizacao"));
  }
}

// Started through a folder link to a real installation (a user's junction to it on Windows), an
// elevated recovery could be re-pointed between its checks and its moves; it refuses before it
// takes the lock, and moves nothing.
TEST(RecoveryMode, RefusesToRunThroughALinkToTheInstallFolder) {
  test_install install(under_program_files());
  stage_interrupted_update(install);
  const std::wstring link = install.folder().substr(0, install.folder().rfind(L'\\')) + L"\\ligacao";
  unix_folder_link linked(install.folder(), link);
  ASSERT_TRUE(linked.made());
  ASSERT_EQ(GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT,
            static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT));
  run_result r = run_program(link + L"\\Vortaline.exe", {L"--vortaline-recuperar"});
  EXPECT_TRUE(r.boxes.empty());
  EXPECT_EQ(r.exit_code, 212u);
  expect_old_version(install);
  EXPECT_EQ(read_file(install / L".atualizacao\\journal"), journal_in("ESTADO COMPROMETIDO"));
  EXPECT_FALSE(file_exists(install / L".atualizacao\\trava"));
  // The same installation started by its own path recovers.
  EXPECT_EQ(recover(install).exit_code, 0u);
}

// An administrator (every process under this Wine) may not update a folder outside Program
// Files: anyone could have planted files there.
TEST(RecoveryMode, RefusesAnInstallFolderOutsideProgramFiles) {
  test_install install;
  stage_interrupted_update(install);
  run_result r = recover(install);
  EXPECT_EQ(r.exit_code, 212u);
  expect_old_version(install);
  EXPECT_EQ(read_file(install / L".atualizacao\\journal"), journal_in("ESTADO COMPROMETIDO"));
  EXPECT_FALSE(file_exists(install / L".atualizacao\\trava"));
}

}  // namespace
}  // namespace vortaline::testing
