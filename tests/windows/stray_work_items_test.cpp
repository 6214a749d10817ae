// Things that stand where the work folder or its journal should be and cannot: a file named
// .atualizacao, a folder named journal in the work folder, a damaged journal of a preparation
// that changed nothing installed, a damaged journal of an applied update that the installed files
// confirm. The launch goes on and says in the log what it found; the next update removes or sets
// it aside and completes.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>

#include "fake_app_support_win.h"
#include "staged_update_win.h"
#include "support_win.h"
#include "update_peer_support_win.h"

namespace vortaline::testing {
namespace {

struct stray_case {
  const char* name;
  bool journal_folder;  // a folder named journal (with a file in it), else a file named .atualizacao
  const char* log_line;
};

const stray_case stray_cases[] = {
    {"a file in place of the work folder", false,
     "atualização: há um arquivo no lugar da pasta .atualizacao; a próxima atualização o apaga e cria a pasta"},
    {"a folder in place of the journal", true,
     "atualização: há uma pasta no lugar do registro .atualizacao\\journal; lida como nenhuma atualização pendente, a "
     "próxima atualização a apaga"},
};

void make_stray(const std::wstring& install_folder, const stray_case& c) {
  const std::wstring work = install_folder + L"\\.atualizacao";
  if (!c.journal_folder) {
    write_file(work, "não é uma pasta");
    return;
  }
  CreateDirectoryW(work.c_str(), nullptr);
  CreateDirectoryW((work + L"\\journal").c_str(), nullptr);
  write_file(work + L"\\journal\\dentro.txt", "um arquivo");
}

// Starts an installation under Program Files after `leave` has left something in its work folder, answering No
// to any offer: with `starts`, the application starts with no box and `line` in the log; otherwise
// the start is refused (208) and the line is not written. Either way the gate changes nothing:
// `unchanged` checks what `leave` made (by default, that the journal is still there).
void expect_launch(const std::function<void(const test_install&)>& leave, bool starts, const char* line,
                   const std::function<void(const test_install&)>& unchanged = {}) {
  install_knobs knobs;
  knobs.parent = L"C:\\Program Files";
  test_install install(knobs);
  fake_app app(install.folder());
  app.script("end code 64\n");
  user_data user;
  leave(install);

  run_options options = user.options();
  options.answer = IDNO;
  run_result r = run_program(install.exe(), {}, options);
  const bool logged = read_file(user.log_path()).find(line) != std::string::npos;
  if (starts) {
    EXPECT_EQ(r.exit_code, 64u) << "the application was started";
    EXPECT_TRUE(r.boxes.empty());
    EXPECT_TRUE(logged) << read_file(user.log_path());
  } else {
    EXPECT_EQ(r.exit_code, 208u);
    EXPECT_FALSE(logged);
  }
  if (unchanged) {
    unchanged(install);
  } else {
    EXPECT_TRUE(file_exists(install / L".atualizacao\\journal")) << "the gate changes nothing";
  }
}

TEST(StrayWorkItems, TheLaunchGoesOnAndLogsWhatItFound) {
  for (const stray_case& c : stray_cases) {
    SCOPED_TRACE(c.name);
    expect_launch([&](const test_install& install) { make_stray(install.folder(), c); }, true, c.log_line,
                  [&](const test_install& install) {
                    // The gate leaves it as it found it.
                    EXPECT_EQ(c.journal_folder, file_exists(install / L".atualizacao\\journal\\dentro.txt"));
                  });
  }
}

TEST(StrayWorkItems, TheNextUpdateRemovesItAndCompletes) {
  for (const stray_case& c : stray_cases) {
    SCOPED_TRACE(c.name);
    staged_update update;
    ASSERT_TRUE(update.ready()) << update.error();
    make_stray(update.install().folder(), c);

    peer_outcome outcome = run_applier_with_peer(update.exe(), update.intent());

    EXPECT_EQ(outcome.lines, "PRONTO-PARA-TROCAR\nAPLICADO\nCONCLUIDO\n");
    EXPECT_EQ(outcome.exit_code, 0u);
    const std::string difference = tree_difference(update.new_tree(), update.current_tree());
    EXPECT_TRUE(difference.empty()) << "the new installation, work folder gone:\n" << difference;
  }
}

// A PREPARADO journal whose entry line was damaged (it fails its seal), with a staged copy in novo.
void leave_damaged_preparation(const std::wstring& install_folder) {
  const std::wstring work = install_folder + L"\\.atualizacao";
  const std::string hash(64, 'a');
  write_file(work + L"\\journal", "ESTADO PREPARADO\nsubstituir app/lib/a.jar " + hash.substr(0, 60) + "\n");
  write_file(work + L"\\novo\\app\\lib\\a.jar", "a novo");
}

constexpr char damaged_preparation_line[] =
    "atualização: o registro .atualizacao\\journal de uma preparação (PREPARADO) está danificado; nada instalado foi "
    "trocado, e a próxima atualização o apaga";

TEST(DamagedPreparation, LetsTheStartGoOnUnlessOldHoldsAFile) {
  for (bool file_in_old : {false, true}) {
    SCOPED_TRACE(file_in_old ? "a file in old" : "old empty");
    // A file in old may be the only copy of a replaced one: the journal is not trusted.
    expect_launch(
        [&](const test_install& install) {
          leave_damaged_preparation(install.folder());
          if (file_in_old) write_file(install / L".atualizacao\\old\\app\\lib\\a.jar", "a antigo");
        },
        !file_in_old, damaged_preparation_line);
  }
}

TEST(DamagedPreparation, TheNextUpdateClearsItAndCompletes) {
  staged_update update;
  ASSERT_TRUE(update.ready()) << update.error();
  leave_damaged_preparation(update.install().folder());

  peer_outcome outcome = run_applier_with_peer(update.exe(), update.intent());

  EXPECT_EQ(outcome.lines, "PRONTO-PARA-TROCAR\nAPLICADO\nCONCLUIDO\n");
  EXPECT_EQ(outcome.exit_code, 0u);
  const std::string difference = tree_difference(update.new_tree(), update.current_tree());
  EXPECT_TRUE(difference.empty()) << "the new installation, work folder gone:\n" << difference;
}

// An APLICADO journal whose seal was lost, naming the installed app/VERSAO.txt and Vortaline.jar
// with their digests (with `mixed`, the jar's digest is another file's, as if it had not been
// swapped), and the replaced version file waiting in old.
void leave_damaged_application(const std::wstring& install_folder, bool mixed) {
  const std::wstring work = install_folder + L"\\.atualizacao";
  const std::string version = read_file(install_folder + L"\\app\\VERSAO.txt");
  const std::string jar = mixed ? std::string("outro jar") : read_file(install_folder + L"\\app\\Vortaline.jar");
  write_file(work + L"\\journal", "ESTADO APLICADO\nsubstituir app/VERSAO.txt " + sha256_hex(version) +
                                      "\nsubstituir app/Vortaline.jar " + sha256_hex(jar) + "\nFIM 2 " +
                                      std::string(64, '0') + "\n");
  write_file(work + L"\\old\\app\\VERSAO.txt", "a versão anterior");
}

constexpr char damaged_application_line[] =
    "atualização: o registro .atualizacao\\journal de uma atualização aplicada (APLICADO) está danificado; os "
    "arquivos instalados conferem com a nova versão, e a próxima atualização guarda o registro e os arquivos "
    "substituídos em .atualizacao-danificada";

TEST(DamagedApplication, LetsTheStartGoOnOnlyWhenTheInstalledFilesConfirmIt) {
  for (bool mixed : {false, true}) {
    SCOPED_TRACE(mixed ? "a file not swapped" : "every file swapped");
    expect_launch(
        [&](const test_install& install) {
          write_file(install / L"app\\VERSAO.txt", "VORTALINE-VERSAO 1\nversao 10.2.0\nbuildid 200\nbase base-a\n");
          leave_damaged_application(install.folder(), mixed);
        },
        !mixed, damaged_application_line);
  }
}

// The next update sets the journal and old aside, byte for byte, and completes.
TEST(DamagedApplication, TheNextUpdateSetsItAsideAndCompletes) {
  staged_update update;
  ASSERT_TRUE(update.ready()) << update.error();
  const std::wstring folder = update.install().folder();
  leave_damaged_application(folder, false);
  const std::string journal = read_file(folder + L"\\.atualizacao\\journal");

  peer_outcome outcome = run_applier_with_peer(update.exe(), update.intent());

  EXPECT_EQ(outcome.lines, "PRONTO-PARA-TROCAR\nAPLICADO\nCONCLUIDO\n");
  EXPECT_EQ(outcome.exit_code, 0u);
  EXPECT_EQ(read_file(folder + L"\\.atualizacao-danificada\\journal"), journal);
  EXPECT_EQ(read_file(folder + L"\\.atualizacao-danificada\\old\\app\\VERSAO.txt"), "a versão anterior");
  file_tree installed = update.current_tree();
  for (auto it = installed.begin(); it != installed.end();) {
    it = it->first.rfind(".atualizacao-danificada/", 0) == 0 ? installed.erase(it) : std::next(it);
  }
  const std::string difference = tree_difference(update.new_tree(), installed);
  EXPECT_TRUE(difference.empty()) << "the new installation, work folder gone:\n" << difference;
}

}  // namespace
}  // namespace vortaline::testing
