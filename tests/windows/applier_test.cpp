// The real applier (Vortaline.exe --vortaline-aplicar) on a real installation with a signed
// staged update, driven through the orchestrator's stand-in: the order after APLICADO decides
// between the new installation, the old one and the kept swap; every refusal leaves the
// installation as it was; files or processes still in use stop the update before the swap.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/handle_win.h"
#include "fake_app_support_win.h"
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
    // An undo also removes the folders the swap made for the files it added.
    const std::string difference =
        tree_difference(r.new_version ? update.new_tree() : update.old_tree(), without_work_folder(now));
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

// Any local program can connect to the orchestrator's listener; connections that say nothing must
// not keep the applier waiting past its 15 s for the reply.
TEST(ApplierMainPath, IdleConnectionsToTheOrchestratorsListenerDoNotStopTheUpdate) {
  staged_update update;
  ASSERT_TRUE(update.ready()) << update.error();
  peer_script script;
  script.idle_clients = 4;
  peer_outcome outcome = run_applier_with_peer(update.exe(), update.intent(), script);
  ASSERT_TRUE(outcome.finished) << outcome.peer_ending();
  EXPECT_TRUE(outcome.accepted);
  EXPECT_EQ(outcome.lines, "PRONTO-PARA-TROCAR\nAPLICADO\nCONCLUIDO\n");
  EXPECT_EQ(outcome.exit_code, 0u);
  const std::string difference = tree_difference(update.new_tree(), without_work_folder(update.current_tree()));
  EXPECT_TRUE(difference.empty()) << difference;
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
    // This Wine's drive tells letter case apart, so the staging folder can hold a file "app/caixa"
    // beside a folder "app/CAIXA": both verified, but in novo, where case is ignored, the second
    // copy's folder is the first copy.
    {"COPIA", "FALHOU COPIA\n", 212, nullptr,
     [](staged_update& u) {
       const std::string app = unix_path_of(u.staging() + L"\\app");
       host_result made = run_host_script("mkdir -p '" + app + "/CAIXA' && printf x >'" + app + "/caixa' && printf y >'" +
                                              app + "/CAIXA/y'",
                                          u.scratch().path());
       return made.finished && made.status == 0 &&
              u.sign_manifest(u.manifest_for({staged_update::entry_line("app/caixa", "x"),
                                              staged_update::entry_line("app/CAIXA/y", "y")}));
     }},
    {"PREPARO", "FALHOU PREPARO\n", 212, nullptr,
     [](staged_update& u) { return DeleteFileW((u.staging() + L"\\app\\vazio.dat").c_str()) != 0; }},
    {"SEM_ACESSO", "FALHOU SEM_ACESSO\n", 212, nullptr,
     [](staged_update& u) {
       // A read-only file where the work folder must be: it cannot go, the lock cannot be made.
       const std::wstring work = u.install() / L".atualizacao";
       return write_file(work, "") && SetFileAttributesW(work.c_str(), FILE_ATTRIBUTE_READONLY) != 0;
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

// Install folders near Windows' 260-unit path limit, which Wine does not enforce and the program
// keeps to itself. At launch: up to 232 units the application starts; past it the runtime's JVM
// library (folder + 27 units) would no longer fit and the launcher refuses with its box; from 246
// Vortaline.exe itself cannot be started (Wine refuses the program's path of 260 units). At an
// update of app\lib\a.jar: up to 221 units it is applied; past it the folder the copy makes in
// novo (folder + "\.atualizacao\novo\app\lib", 26 units, at most 247) would not fit and the plan is
// refused before anything is written.
TEST(InstallFolderLength, EachLengthStartsOrIsRefusedAtLaunchAndAtAnUpdate) {
  enum class launch { started, refused, not_startable };
  struct row {
    std::size_t length;
    launch at_launch;
    bool update_applied;
  };
  const row rows[] = {
      {221, launch::started, true},      {222, launch::started, false},        {232, launch::started, false},
      {233, launch::refused, false},     {237, launch::refused, false},        {238, launch::refused, false},
      {245, launch::refused, false},     {246, launch::not_startable, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.length);
    update_plan plan;
    plan.installed = {{"app/lib/a.jar", "a antigo"}};
    plan.staged = {{"app/lib/a.jar", "a novo"}};
    plan.install_folder_length = r.length;
    staged_update update(plan);
    ASSERT_TRUE(update.ready()) << update.error();
    const std::wstring& folder = update.install().folder();
    ASSERT_EQ(folder.size(), r.length);

    const peer_outcome outcome = run_applier_with_peer(update.exe(), update.intent());
    if (r.at_launch == launch::not_startable) {
      EXPECT_FALSE(outcome.applier_start_errors.empty()) << outcome.peer_ending();
      EXPECT_FALSE(outcome.accepted);
    } else if (r.update_applied) {
      EXPECT_EQ(outcome.lines, "PRONTO-PARA-TROCAR\nAPLICADO\nCONCLUIDO\n") << outcome.peer_ending();
      EXPECT_EQ(outcome.exit_code, 0u);
    } else {
      EXPECT_EQ(outcome.lines, "FALHOU MANIFESTO\n") << outcome.peer_ending();
      EXPECT_EQ(outcome.exit_code, 212u);
    }
    const std::string difference =
        tree_difference(r.update_applied ? update.new_tree() : update.old_tree(), update.current_tree());
    EXPECT_TRUE(difference.empty()) << "the new installation whole, or the old one with no work folder:\n"
                                    << difference;

    const run_result launched = run_program(update.exe(), {});
    switch (r.at_launch) {
      case launch::started:
        EXPECT_TRUE(launched.started);
        EXPECT_EQ(launched.exit_code, 0u);
        EXPECT_TRUE(launched.boxes.empty());
        break;
      case launch::refused:
        ASSERT_TRUE(launched.started);
        EXPECT_EQ(launched.exit_code, 206u);
        ASSERT_EQ(launched.boxes.size(), 1u);
        EXPECT_EQ(narrow(launched.boxes[0].text),
                  "O Vortaline está numa pasta de caminho longo demais (" + std::to_string(r.length) +
                      " caracteres; o máximo é 232):\n" + narrow(folder) +
                      "\n\nO Windows não abre o Java do programa num caminho tão longo. Reinstale o Vortaline em "
                      "C:\\Program Files\\Vortaline.");
        EXPECT_EQ(launched.boxes[0].icon, seen_box::icon_kind::error);
        break;
      case launch::not_startable:
        EXPECT_FALSE(launched.started);
        EXPECT_EQ(launched.start_error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        break;
    }
  }
}

}  // namespace
}  // namespace vortaline::testing

namespace vortaline::testing {
namespace {

// The stand-in application started from the installation's own runtime, as the desktop
// application runs: it lives until its stop file appears, and writes its instance record under
// `local`\Vortaline\instancias.
class running_application {
 public:
  running_application(const staged_update& update, const std::wstring& local)
      : app_(update.install().folder()), run_(start(update, local)) {
    for (ULONGLONG deadline = GetTickCount64() + 30000; GetTickCount64() < deadline; Sleep(20)) {
      std::vector<DWORD> pids = app_.pids();
      if (!pids.empty() && app_.ready(pids[0])) {
        pid_ = pids[0];
        break;
      }
    }
  }
  ~running_application() { stop(); }
  DWORD pid() const { return pid_; }
  void stop() { app_.stop(); }
  bool ended() const { return run_.finished(); }

 private:
  background_run start(const staged_update& update, const std::wstring& local) {
    app_.script("callback never\nlifetime_ms -1\n");
    run_options options;
    options.timeout_ms = 400000;
    options.env[L"LOCALAPPDATA"] = local;
    return background_run(update.install() / L"runtime\\bin\\javaw.exe", {}, options);
  }

  fake_app app_;
  background_run run_;
  DWORD pid_ = 0;
};

// The applier learns of the running application from the intent's pid_jvm, from its instance
// record beside the folder of the outcome record, and from the processes running from the
// program folders; each way, the swap waits for it.
TEST(ApplierWaitsForTheApplication, TheSwapBeginsOnlyOnceTheApplicationHasEnded) {
  for (bool by_record : {false, true}) {
    SCOPED_TRACE(by_record ? "found by its instance record" : "named by the intent");
    staged_update update;
    ASSERT_TRUE(update.ready()) << update.error();
    const std::wstring local = update.scratch() / L"local";
    ASSERT_TRUE(CreateDirectoryW(local.c_str(), nullptr));
    running_application app(update, local);
    ASSERT_NE(app.pid(), 0u) << "the application did not start";
    // pid_jvm names the application, or a process that is no runtime of this installation.
    const DWORD named = by_record ? GetCurrentProcessId() : app.pid();
    std::string text = intent_text(update.staging(), update.scratch().path(), update.plan().buildid,
                                   update.plan().versao, named);
    const std::string outcome_line = "resultado " + narrow(update.scratch() / L"resultado.txt");
    text.replace(text.find(outcome_line), outcome_line.size(),
                 "resultado " + narrow(local + L"\\Vortaline\\atualizacao\\resultado.txt"));
    ASSERT_TRUE(write_file(update.intent(), text));

    applier_run run(update.exe(), update.intent());
    for (ULONGLONG deadline = GetTickCount64() + 60000;
         run.lines_so_far().empty() && !run.finished() && GetTickCount64() < deadline;) {
      Sleep(20);
    }
    Sleep(3000);
    EXPECT_EQ(run.lines_so_far(), "PRONTO-PARA-TROCAR\n") << "still waiting for the application";
    EXPECT_FALSE(run.finished());
    app.stop();
    peer_outcome outcome = run.wait();
    EXPECT_EQ(outcome.lines, "PRONTO-PARA-TROCAR\nAPLICADO\nCONCLUIDO\n");
    EXPECT_EQ(outcome.exit_code, 0u);
    EXPECT_EQ(read_file(update.install() / L"app\\VERSAO.txt"), update.version_text());
  }
}

// The one test that waits out the 90 s limit for real (the limit itself is also checked
// with a fake clock in the native tests of the sequence).
TEST(ApplierWaitsForTheApplication, AnApplicationStillRunningAfter90SecondsLeavesTheUpdatePending) {
  staged_update update;
  ASSERT_TRUE(update.ready()) << update.error();
  const std::wstring local = update.scratch() / L"local";
  ASSERT_TRUE(CreateDirectoryW(local.c_str(), nullptr));
  running_application app(update, local);
  ASSERT_NE(app.pid(), 0u) << "the application did not start";
  ASSERT_TRUE(write_file(update.intent(), intent_text(update.staging(), update.scratch().path(),
                                                      update.plan().buildid, update.plan().versao, app.pid())));
  const file_tree before = update.current_tree();

  peer_outcome outcome = run_applier_with_peer(update.exe(), update.intent());

  EXPECT_EQ(outcome.lines, "PRONTO-PARA-TROCAR\nEM-USO\n");
  EXPECT_EQ(outcome.exit_code, 213u);
  EXPECT_GE(outcome.lasted_ms, 90000u);
  EXPECT_LT(outcome.lasted_ms, 150000u);
  EXPECT_FALSE(app.ended());
  const std::string difference = tree_difference(before, update.current_tree());
  EXPECT_TRUE(difference.empty()) << "installation unchanged and work folder gone:\n" << difference;
}

}  // namespace
}  // namespace vortaline::testing
