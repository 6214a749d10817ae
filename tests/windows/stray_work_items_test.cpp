// Things that stand where the work folder or its journal should be and cannot: a file named
// .atualizacao, a folder named journal in the work folder, a damaged journal of a preparation
// that changed nothing installed. The launch goes on and says in the log what it found; the next
// update removes it and completes.
#include <gtest/gtest.h>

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

TEST(StrayWorkItems, TheLaunchGoesOnAndLogsWhatItFound) {
  for (const stray_case& c : stray_cases) {
    SCOPED_TRACE(c.name);
    install_knobs knobs;
    knobs.parent = L"C:\\Program Files";
    test_install install(knobs);
    fake_app app(install.folder());
    app.script("end code 64\n");
    user_data user;
    make_stray(install.folder(), c);

    run_result r = run_program(install.exe(), {}, user.options());
    EXPECT_EQ(r.exit_code, 64u) << "the application was started";
    EXPECT_TRUE(r.boxes.empty());
    EXPECT_NE(read_file(user.log_path()).find(c.log_line), std::string::npos) << read_file(user.log_path());
    // The gate leaves it as it found it.
    EXPECT_EQ(c.journal_folder, file_exists(install / L".atualizacao\\journal\\dentro.txt"));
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
    install_knobs knobs;
    knobs.parent = L"C:\\Program Files";
    test_install install(knobs);
    fake_app app(install.folder());
    app.script("end code 64\n");
    user_data user;
    leave_damaged_preparation(install.folder());
    if (file_in_old) write_file(install / L".atualizacao\\old\\app\\lib\\a.jar", "a antigo");

    run_options options = user.options();
    options.answer = IDNO;
    run_result r = run_program(install.exe(), {}, options);
    const bool logged = read_file(user.log_path()).find(damaged_preparation_line) != std::string::npos;
    if (file_in_old) {
      // A file in old may be the only copy of a replaced one: the journal is not trusted.
      EXPECT_EQ(r.exit_code, 208u);
      EXPECT_FALSE(logged);
    } else {
      EXPECT_EQ(r.exit_code, 64u) << "the application was started";
      EXPECT_TRUE(r.boxes.empty());
      EXPECT_TRUE(logged) << read_file(user.log_path());
    }
    EXPECT_TRUE(file_exists(install / L".atualizacao\\journal")) << "the gate changes nothing";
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

}  // namespace
}  // namespace vortaline::testing
