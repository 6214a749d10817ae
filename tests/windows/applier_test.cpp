// The real applier (Vortaline.exe --vortaline-aplicar) on a real installation with a signed
// staged update, driven through the orchestrator's stand-in: the order after APLICADO decides
// between the new installation, the old one and the kept swap; every refusal leaves the
// installation as it was; files or processes still in use stop the update before the swap.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/handle_win.h"
#include "staged_update_win.h"
#include "support_win.h"
#include "update_peer_support_win.h"

namespace vortaline::testing {
namespace {

constexpr char work_prefix[] = ".atualizacao/";

// The tree without the work folder, and the work folder's part of it (paths below it).
file_tree without_work_folder(const file_tree& tree) {
  file_tree out;
  for (const auto& [path, bytes] : tree) {
    if (path.rfind(work_prefix, 0) != 0) out[path] = bytes;
  }
  return out;
}
file_tree under(const file_tree& tree, const std::string& folder) {
  file_tree out;
  for (const auto& [path, bytes] : tree) {
    if (path.rfind(folder, 0) == 0 && path.size() > folder.size()) out[path.substr(folder.size())] = bytes;
  }
  return out;
}

// The files the update replaces, as they were installed (what `old` must keep).
file_tree replaced_files(const staged_update& update) {
  file_tree out;
  for (const auto& [path, bytes] : update.old_tree()) {
    if (path.back() == '/') continue;
    if (update.plan().staged.count(path) || path == "app/VERSAO.txt") out[path] = bytes;
  }
  return out;
}

file_tree files_only(const file_tree& tree) {
  file_tree out;
  for (const auto& [path, bytes] : tree) {
    if (path.back() != '/') out[path] = bytes;
  }
  return out;
}

TEST(ApplierMainPath, TheOrderDecidesBetweenTheNewTheOldAndTheKeptInstallation) {
  struct row {
    const char* order;
    const char* final_event;
    DWORD code;
    bool new_version;
    bool kept;  // the journal stays APLICADO with the replaced files in old
  };
  const row rows[] = {
      {"COMMIT", "CONCLUIDO", 0, true, false},
      {"DESFAZER", "REVERTIDO", 214, false, false},
      {"MANTER", "MANTIDO", 0, true, true},
      {"fechar", "MANTIDO", 0, true, true},          // the orchestrator went away
      {"COMMITAR", "MANTIDO", 0, true, true},        // no order
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.order);
    staged_update update;
    ASSERT_TRUE(update.ready()) << update.error();
    peer_script script;
    script.order = r.order;
    peer_outcome outcome = run_applier_with_peer(update.exe(), update.intent(), script);
    ASSERT_TRUE(outcome.finished);
    EXPECT_TRUE(outcome.accepted);
    if (std::string(r.order) == "fechar") {
      // Nobody reads the final event any more; what was sent up to APLICADO is recorded.
      EXPECT_EQ(outcome.lines.substr(0, 28), "PRONTO-PARA-TROCAR\nAPLICADO\n");
    } else {
      EXPECT_EQ(outcome.lines, "PRONTO-PARA-TROCAR\nAPLICADO\n" + std::string(r.final_event) + "\n");
    }
    EXPECT_EQ(outcome.exit_code, r.code);
    const file_tree now = update.current_tree();
    // An undo puts every file back; folders the swap made for added files stay, empty.
    const std::string difference =
        r.new_version ? tree_difference(update.new_tree(), without_work_folder(now))
                      : tree_difference(files_only(update.old_tree()), files_only(without_work_folder(now)));
    EXPECT_TRUE(difference.empty()) << difference;
    if (r.kept) {
      EXPECT_EQ(read_file(update.install() / L".atualizacao\\journal").substr(0, 16), "ESTADO APLICADO\n");
      const std::string kept = tree_difference(replaced_files(update), files_only(under(now, ".atualizacao/old/")));
      EXPECT_TRUE(kept.empty()) << kept;
      EXPECT_FALSE(file_exists(update.install() / L".atualizacao\\trava"));
    } else {
      EXPECT_EQ(GetFileAttributesW((update.install() / L".atualizacao").c_str()), INVALID_FILE_ATTRIBUTES)
          << "the work folder is removed";
    }
  }
}

TEST(ApplierMainPath, AKeptUpdateIsCommittedByTheNextApplierBeforeItPrepares) {
  staged_update update;
  ASSERT_TRUE(update.ready()) << update.error();
  peer_script keep;
  keep.order = "MANTER";
  ASSERT_EQ(run_applier_with_peer(update.exe(), update.intent(), keep).exit_code, 0u);
  ASSERT_TRUE(file_exists(update.install() / L".atualizacao\\journal"));

  // The same intent again: the kept update is committed first, then this one is no longer newer.
  peer_outcome again = run_applier_with_peer(update.exe(), update.intent());
  EXPECT_EQ(again.lines, "FALHOU DOWNGRADE\n");
  EXPECT_EQ(again.exit_code, 212u);
  const std::string difference = tree_difference(update.new_tree(), update.current_tree());
  EXPECT_TRUE(difference.empty()) << "old discarded, work folder gone:\n" << difference;
}

// Each reason reached by a real staged update; the installation and the folder around it stay
// byte for byte as they were.
struct refusal {
  const char* name;
  const char* events;
  DWORD code;
  std::function<void(update_plan&)> plan;
  std::function<bool(staged_update&)> break_it;
};


bool rewrite_intent(staged_update& u, const std::string& from, const std::string& to) {
  std::string text = read_file(u.intent());
  const std::size_t at = text.find(from);
  if (at == std::string::npos) return false;
  text.replace(at, from.size(), to);
  return write_file(u.intent(), text);
}

const refusal refusals[] = {
    {"ASSINATURA", "FALHOU ASSINATURA\n", 212, nullptr,
     [](staged_update& u) {
       std::string sig = read_file(u.staging() + L"\\manifesto.sig");
       sig[sig.size() / 2] ^= 1;
       return write_file(u.staging() + L"\\manifesto.sig", sig);
     }},
    {"MANIFESTO", "FALHOU MANIFESTO\n", 212, nullptr,
     [](staged_update& u) { return rewrite_intent(u, "versao 10.2.0\n", "versao 10.2.1\n"); }},
    {"DOWNGRADE", "FALHOU DOWNGRADE\n", 212,
     [](update_plan& p) {
       p.versao = "10.1.0";
       p.buildid = 100;
     },
     nullptr},
    {"BASE", "FALHOU BASE\n", 212, [](update_plan& p) { p.base_compat = "base-z"; }, nullptr},
    {"VALIDADE", "FALHOU VALIDADE\n", 212,
     [](update_plan& p) {
       p.emitido_em = now_seconds() - 10 * one_day;
       p.validade = now_seconds() - one_hour;
     },
     nullptr},
    {"HASH", "FALHOU HASH\n", 212, nullptr,
     [](staged_update& u) { return write_file(u.staging() + L"\\drivers\\leitor.sys", "leitor NOVO"); }},
    {"PREPARO", "FALHOU PREPARO\n", 212, nullptr,
     [](staged_update& u) { return DeleteFileW((u.staging() + L"\\app\\vazio.dat").c_str()) != 0; }},
    {"SEM_ACESSO", "FALHOU SEM_ACESSO\n", 212, nullptr,
     [](staged_update& u) {
       // A file where the work folder must be: the lock cannot be made.
       return write_file(u.install() / L".atualizacao", "");
     }},
    {"JOURNAL", "FALHOU JOURNAL\n", 212, nullptr,
     [](staged_update& u) {
       return write_file(u.install() / L".atualizacao\\journal", "ESTADO DESCONHECIDO\n");
     }},
};

void PrintTo(const refusal& r, std::ostream* out) { *out << r.name; }

class ApplierRefusal : public ::testing::TestWithParam<refusal> {};

TEST_P(ApplierRefusal, IsSentWithItsExitCodeAndChangesNothingInstalled) {
  const refusal& r = GetParam();
  update_plan plan = standard_plan();
  if (r.plan) r.plan(plan);
  staged_update update(plan);
  ASSERT_TRUE(update.ready()) << update.error();
  if (r.break_it) {
    ASSERT_TRUE(r.break_it(update));
  }
  const file_tree before = without_work_folder(read_tree(update.install().folder()));

  peer_outcome outcome = run_applier_with_peer(update.exe(), update.intent());

  ASSERT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.lines, r.events);
  EXPECT_EQ(outcome.exit_code, r.code);
  const std::string difference = tree_difference(before, without_work_folder(update.current_tree()));
  EXPECT_TRUE(difference.empty()) << difference;
}

INSTANTIATE_TEST_SUITE_P(Table, ApplierRefusal, ::testing::ValuesIn(refusals),
                         [](const ::testing::TestParamInfo<refusal>& info) { return std::string(info.param.name); });

TEST(ApplierInUse, AnInstalledFileHeldWithoutDeleteSharingStopsTheUpdateBeforeTheSwap) {
  staged_update update;
  ASSERT_TRUE(update.ready()) << update.error();
  held_by_other_process holder(L"open", update.install() / L"drivers\\leitor.sys", update.scratch());
  ASSERT_FALSE(holder.answer().empty());

  peer_outcome outcome = run_applier_with_peer(update.exe(), update.intent());

  EXPECT_EQ(outcome.lines, "PRONTO-PARA-TROCAR\nEM-USO\n");
  EXPECT_EQ(outcome.exit_code, 213u);
  const std::string difference = tree_difference(update.old_tree(), update.current_tree());
  EXPECT_TRUE(difference.empty()) << "installation unchanged and work folder gone:\n" << difference;
}

}  // namespace
}  // namespace vortaline::testing
