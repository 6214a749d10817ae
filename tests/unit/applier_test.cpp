// The applier's sequence over a simulated machine: the events it sends, its exit code, what the
// installation and the work folder hold afterwards and how the lock is given back, for every
// answer the machine can give. The swap itself is the engine's (proven by the crash sweeps);
// here it runs over simple maps with real SHA-256 digests (simulated_applier_machine.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/exit_codes.h"
#include "simulated_applier_machine.h"
#include "updater/applier.h"

namespace vortaline::updater {
namespace {

using namespace applier_testing;

// The intent the orchestrator was started with.
struct test_intent {
  // Each field is an ordinary member with a valid default, so a row can spoil just one of them
  // before get() runs: the refusal rows append a lone \xC3 to preparo or \xFF to resultado, and a
  // path that is not UTF-8 must end in FALHOU MANIFESTO.
  std::string preparo = "C:\\Users\\u\\AppData\\Local\\Vortaline\\atualizacao\\preparo";
  std::string resultado = "C:\\Users\\u\\AppData\\Local\\Vortaline\\atualizacao\\resultado.json";
  // Has to equal the version in the staged manifest. The row that sets 10.2.1 here leaves the
  // update alone and is refused with FALHOU MANIFESTO.
  std::string versao = "10.2.0";
  // Builds a new intent on each call, so a test may alter the result without touching the fields.
  // The watched-process test does that to set pid_x86, which has no field here.
  intent get() const {
    intent i;
    i.buildid = 1234;
    i.versao = versao;
    i.preparo = preparo;
    i.resultado = resultado;
    // The budget test gives its simulated application this same pid. One of its rows puts an
    // unrelated program under 700, to show that the number alone does not make a process the
    // application.
    i.pid_jvm = 700;
    i.pid_x86 = 0;
    return i;
  }
};

// Stages `u` on the machine: its files, the manifest and a signature over it.
void stage(simulated_machine& m, const staged_update& u) {
  // Writes content, the bytes really staged, while the manifest describes the listed ones. A row
  // that changes content alone therefore stages a file that disagrees with its manifest entry; a
  // row that wants a consistent extra file sets both.
  for (const auto& [path, bytes] : u.content) m.staged["files/" + path] = bytes;
  const std::string manifest = u.manifest();
  m.staged["manifesto.txt"] = manifest;
  if (!m.signature_missing) m.staged["manifesto.sig"] = m.signature_file.value_or(hash_of(manifest));
}

// What one run shows the orchestrator. The events are one string, each ended by a newline, so a
// single comparison checks their text, their order and that nothing extra was sent.
struct run {
  std::uint32_t code;
  std::string events;
};

// Runs the applier once and gathers its exit code and everything sent. The closed channel is
// expected on every path, refusals and a failing send included; the tests that call run_applier
// directly do without this check.
run apply(stand_in_updater& system, simulated_machine& m, const test_intent& i = {}) {
  intent order = i.get();
  std::uint32_t code = run_applier(system, m, order);
  EXPECT_TRUE(m.closed) << "the channel is closed after the last event";
  return {code, m.connection.sent};
}

// The installation a finished update must leave: the typical one with the jar replaced, two files
// added and the version file rewritten. Tests compare the whole map with it, so a leftover or a
// lost file fails as surely as wrong bytes. leitor.sys is empty on purpose: a file of zero bytes
// must be installed too.
files new_install() {
  files f = typical_install();
  f["app/Vortaline.jar"] = "jar novo";
  f["app/lib/novo.jar"] = "biblioteca";
  f["drivers/x64/leitor.sys"] = "";
  f["app/VERSAO.txt"] = expected_version;
  return f;
}

// Runs the same good update to the point where it is applied, then varies only the answer. Only
// the exact lines COMMIT and DESFAZER settle the swap; MANTER, silence, a line with an extra word
// and an event that is no order all end as MANTIDO with exit_ok, which leaves the decision to a
// later run.
TEST(Applier, TheOrderDecidesBetweenTheNewInstallationTheOldOneAndTheKeptSwap) {
  struct row {
    const char* name;
    std::string order;  // what the orchestrator sends after APLICADO
    std::string final_event;
    std::uint32_t code;
    bool new_version;
    bool old_kept;         // replaced files wait in old with a journal APLICADO
    bool folder_removed;   // the lock released with the work folder
  };
  const row rows[] = {
      {"commit", "COMMIT\n", "CONCLUIDO\n", exit_ok, true, false, true},
      {"undo", "DESFAZER\n", "REVERTIDO\n", exit_update_undone, false, false, true},
      {"keep", "MANTER\n", "MANTIDO\n", exit_ok, true, true, false},
      {"no order within the limit", "", "MANTIDO\n", exit_ok, true, true, false},
      {"a malformed line", "COMMIT agora\n", "MANTIDO\n", exit_ok, true, true, false},
      {"an event that is no order", "APLICADO\n", "MANTIDO\n", exit_ok, true, true, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // System and machine are made anew for each row, because the releases, journal writes and sent
    // events they record add up over a run.
    stand_in_updater system;
    simulated_machine m(r.order);
    stage(m, typical_update());
    run got = apply(system, m);
    EXPECT_EQ(got.events, "PRONTO-PARA-TROCAR\nAPLICADO\n" + r.final_event);
    EXPECT_EQ(got.code, r.code);
    EXPECT_EQ(m.install, r.new_version ? new_install() : typical_install());
    EXPECT_EQ(m.held_when_ready, 0) << "manifest and signature held until the journal was written";
    // Three staged files (app/Vortaline.jar, app/lib/novo.jar, drivers/x64/leitor.sys) plus
    // app/VERSAO.txt, which this manifest does not list and the applier adds, make 4.
    EXPECT_EQ(m.plan_folders_asked, 4u) << "the folders of every entry, the version file's too";
    // A kept swap must still be reversible, so the replaced jar and version file have to wait in
    // old with their former bytes. After a commit or an undo nothing is left to decide, and
    // journal, novo and old must all be gone.
    if (r.old_kept) {
      EXPECT_EQ(m.journal, journal_state::aplicado);
      EXPECT_EQ(m.old.at("app/Vortaline.jar"), "jar antigo");
      EXPECT_EQ(m.old.at("app/VERSAO.txt"), installed_version);
    } else {
      EXPECT_FALSE(m.journal.has_value());
      EXPECT_TRUE(m.novo.empty() && m.old.empty());
    }
    // One element means the lock was given back exactly once. Its value tells whether the work
    // folder went with it: false for a kept swap, whose journal and old files the next run needs.
    EXPECT_EQ(system.releases, std::vector<bool>{r.folder_removed});
    // PREPARADO has to be on record before COMPROMETIDO, so that a run cut short between them can
    // be told from one that had begun to move files.
    EXPECT_EQ(m.journal_writes.front(), journal_state::preparado);
    EXPECT_EQ(m.journal_writes[1], journal_state::comprometido);
  }
}

TEST(Applier, TheOrderIsAwaited240SecondsAfterApplied) {
  stand_in_updater system;
  simulated_machine m;
  stage(m, typical_update());
  const std::uint64_t before = m.clock_.now;
  EXPECT_EQ(apply(system, m).code, exit_ok);
  // 240 s × 1000 = 240000 ms on the simulated clock. The comparison is exact, so the wait for the
  // order must be the only step of this run that lets time pass.
  EXPECT_EQ(m.clock_.now - before, 240000u);
}

// Each row spoils one thing in an otherwise good update, intent or machine, and expects a single
// FALHOU line. PRONTO-PARA-TROCAR must not appear, since all these checks come before the
// orchestrator is told that the swap can start.
TEST(Applier, EachFaultOfTheStagedUpdateIsRefusedWithItsReasonAndNothingInstalled) {
  struct row {
    const char* name;
    std::function<void(staged_update&, simulated_machine&, test_intent&)> make;
    std::string event;
  };
  // Several rows sit just past a limit: a signature of 4097 bytes is one over 4 KiB (4096), and
  // 86401 s is one more than a day of 86400 s. "bibliotecb" has the same 10 bytes of length as
  // "biblioteca", so only the digest can tell them apart and the reason is HASH; the same file
  // with an "x" added has another length and gives PREPARO.
  const row rows[] = {
      {"signature invalid", [](staged_update&, simulated_machine& m, test_intent&) { m.signature_ok = false; },
       "FALHOU ASSINATURA\n"},
      {"signature of other bytes",
       [](staged_update&, simulated_machine& m, test_intent&) { m.signature_file = hash_of("outro"); },
       "FALHOU ASSINATURA\n"},
      {"another key named", [](staged_update& u, simulated_machine&, test_intent&) { u.key_id = "vortaline-0000000000000000"; },
       "FALHOU ASSINATURA\n"},
      {"manifest malformed", [](staged_update& u, simulated_machine&, test_intent&) { u.versao = "10.2.x"; },
       "FALHOU MANIFESTO\n"},
      {"another version than the intent's",
       [](staged_update&, simulated_machine&, test_intent& i) { i.versao = "10.2.1"; }, "FALHOU MANIFESTO\n"},
      {"staging path not UTF-8", [](staged_update&, simulated_machine&, test_intent& i) { i.preparo += "\xC3"; },
       "FALHOU MANIFESTO\n"},
      {"outcome path not UTF-8", [](staged_update&, simulated_machine&, test_intent& i) { i.resultado += "\xFF"; },
       "FALHOU MANIFESTO\n"},
      {"staging folder not resolvable",
       [](staged_update&, simulated_machine& m, test_intent&) { m.staging_resolves = false; }, "FALHOU PREPARO\n"},
      {"no signature", [](staged_update&, simulated_machine& m, test_intent&) { m.signature_missing = true; },
       "FALHOU PREPARO\n"},
      {"signature over 4 KiB",
       [](staged_update&, simulated_machine& m, test_intent&) { m.signature_file = std::string(4097, 'a'); },
       "FALHOU PREPARO\n"},
      {"installed version unreadable",
       [](staged_update&, simulated_machine& m, test_intent&) { m.version_readable = false; }, "FALHOU DOWNGRADE\n"},
      {"installed version malformed",
       [](staged_update&, simulated_machine& m, test_intent&) { m.install["app/VERSAO.txt"] = "VORTALINE-VERSAO 1\n"; },
       "FALHOU DOWNGRADE\n"},
      {"not newer",
       [](staged_update&, simulated_machine& m, test_intent&) {
         // The installed version and buildid equal those of the intent, 10.2.0 and 1234. Equal is
         // not newer, so installing the same version again is refused like a downgrade.
         m.install["app/VERSAO.txt"] = "VORTALINE-VERSAO 1\nversao 10.2.0\nbuildid 1234\nbase base-a\n";
       },
       "FALHOU DOWNGRADE\n"},
      {"base not compatible",
       [](staged_update&, simulated_machine& m, test_intent&) {
         // Version 10.1.0 and buildid 1000 are older than the update's, so the downgrade check
         // passes and the base is the only thing left to refuse.
         m.install["app/VERSAO.txt"] = "VORTALINE-VERSAO 1\nversao 10.1.0\nbuildid 1000\nbase base-z\n";
       },
       "FALHOU BASE\n"},
      {"expired", [](staged_update&, simulated_machine& m, test_intent&) { m.now = 1772323201; }, "FALHOU VALIDADE\n"},
      {"issued more than a day ahead",
       [](staged_update&, simulated_machine& m, test_intent&) { m.now = 1768003200 - 86401; }, "FALHOU VALIDADE\n"},
      {"a staged file with other content",
       [](staged_update& u, simulated_machine&, test_intent&) { u.content["app/lib/novo.jar"] = "bibliotecb"; },
       "FALHOU HASH\n"},
      {"a staged file one byte longer",
       [](staged_update& u, simulated_machine&, test_intent&) { u.content["app/lib/novo.jar"] += "x"; },
       "FALHOU PREPARO\n"},
      {"a staged file missing",
       [](staged_update& u, simulated_machine&, test_intent&) { u.content.erase("drivers/x64/leitor.sys"); },
       "FALHOU PREPARO\n"},
      {"a copy not written", [](staged_update&, simulated_machine& m, test_intent&) { m.copy_answer = copy_result::copy; },
       "FALHOU COPIA\n"},
      {"a target that is a folder",
       [](staged_update&, simulated_machine& m, test_intent&) { m.install_folders.insert("app/lib/novo.jar"); },
       "FALHOU MANIFESTO\n"},
      {"a target whose attributes cannot be read",
       [](staged_update&, simulated_machine& m, test_intent&) { m.unanswered.insert("drivers/x64/leitor.sys"); },
       "FALHOU SEM_ACESSO\n"},
      {"a version file other than the expected text",
       [](staged_update& u, simulated_machine&, test_intent&) {
         u.order.push_back("app/VERSAO.txt");
         // Content and listed get the same text, so size and digest agree with the manifest. The
         // refusal can then come only from the comparison with the text the applier expects for
         // this update.
         u.content["app/VERSAO.txt"] = u.listed["app/VERSAO.txt"] =
             "VORTALINE-VERSAO 1\nversao 10.2.0\nbuildid 1234\nbase base-b\n";
       },
       "FALHOU MANIFESTO\n"},
      {"PREPARADO not written",
       [](staged_update&, simulated_machine& m, test_intent&) { m.unwritable.insert(journal_state::preparado); },
       "FALHOU JOURNAL\n"},
      {"a folder on the way that a user may change",
       [](staged_update&, simulated_machine& m, test_intent&) { m.plan_folder_open = true; }, "FALHOU SEM_ACESSO\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    stand_in_updater system;
    simulated_machine m;
    staged_update u = typical_update();
    test_intent i;
    // Must come before stage(), which builds the manifest and its signature from u and reads the
    // signature settings of m. A change to u made later would never reach the machine.
    r.make(u, m, i);
    stage(m, u);
    // Taken after the row's change, because some rows rewrite the installed version file
    // themselves. The comparison below is with what the applier found, not with typical_install().
    const files before = m.install;
    run got = apply(system, m, i);
    EXPECT_EQ(got.events, r.event);
    EXPECT_EQ(got.code, exit_update_refused);
    EXPECT_EQ(m.install, before);
    EXPECT_TRUE(m.novo.empty() && !m.journal.has_value()) << "work folder cleared";
    EXPECT_EQ(system.releases, std::vector<bool>{true});
    // The manifest and its signature are held while they are checked; a refusal at any step has to
    // let go of them as well.
    EXPECT_EQ(m.held, 0);
  }
}

// On a Windows without long-path support (the simulated machine refuses what that Windows
// refuses), a plan whose work paths fit is applied whole, and one a unit longer anywhere is
// refused before anything is looked at or written: no request past the limit ever reaches the
// machine. The longest paths are in novo ("<folder>\.atualizacao\novo\<path>"): for the typical
// update the folder "...\novo\drivers\x64" (folder + 30 units, at most 247) binds first, for a
// long file name in app\ the file itself (folder + 19 + 108 units, at most 259).
TEST(Applier, APlanPastWindowsPathLimitIsRefusedBeforeAnythingIsWritten) {
  // 4 + 100 + 4 = 108 units, the length used in the sum above. With a folder of 132 units the file
  // in novo is 132 + 19 + 108 = 259 long and fits; with 133 it is 260 and does not.
  const std::string long_name = "app/" + std::string(100, 'n') + ".jar";
  staged_update long_file = typical_update();
  long_file.order.push_back(long_name);
  long_file.content[long_name] = long_file.listed[long_name] = "longo";
  struct row {
    const char* name;
    // A reference, so typical and long_file have to be declared before the rows and outlive them.
    const staged_update& update;
    std::size_t folder_length;
    bool applied;
  };
  const staged_update typical = typical_update();
  // For the typical update, 217 + 30 = 247 is the longest folder allowed and 218 gives 248. The
  // file in that folder adds 11 units (a separator and leitor.sys): at 218 it would be 259 long
  // and still fit, so this pair shows that the folder limit is checked apart from the file limit.
  const row rows[] = {
      {"a deep folder at its limit", typical, 217, true},
      {"a deep folder one unit past it", typical, 218, false},
      {"a long file name at its limit", long_file, 132, true},
      {"a long file name one unit past it", long_file, 133, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    stand_in_updater system;
    simulated_machine m("COMMIT\n");
    m.install_folder_length = r.folder_length;
    stage(m, r.update);
    const files before = m.install;
    const run got = apply(system, m);
    // front() is evaluated only when the expectation fails, because gtest builds the streamed
    // message only then; on an empty list it is not called.
    EXPECT_TRUE(m.over_limit.empty()) << "asked for " << m.over_limit.front();
    if (r.applied) {
      EXPECT_EQ(got.events, "PRONTO-PARA-TROCAR\nAPLICADO\nCONCLUIDO\n");
      EXPECT_EQ(got.code, exit_ok);
      EXPECT_EQ(m.install.at("app/VERSAO.txt"), expected_version);
    } else {
      EXPECT_EQ(got.events, "FALHOU MANIFESTO\n");
      EXPECT_EQ(got.code, exit_update_refused);
      EXPECT_EQ(m.install, before);
      // No copy was asked for and no journal state written, so the length check ran over the whole
      // plan before the first step that leaves a trace.
      EXPECT_TRUE(m.copy_asked.empty() && m.novo.empty() && m.journal_writes.empty());
      EXPECT_EQ(system.releases, std::vector<bool>{true});
    }
  }
}

// The targets are looked at before the copies run as one pass; with faults in two entries, the
// earlier entry's fault is the reason whichever step finds it, and at an entry with both a copy
// fault and a target fault, the copy's comes first.
TEST(Applier, OfTwoFaultyEntriesTheEarlierOneDecidesTheReason) {
  struct row {
    const char* name;
    std::function<void(staged_update&, simulated_machine&)> make;
    std::string event;
    // The exact copy requests, in order. They run up to and including the entry whose target is at
    // fault and no further, since a later entry can no longer decide the reason.
    std::vector<std::string> copies_asked;
  };
  const std::vector<std::string> all = {"app/Vortaline.jar", "app/lib/novo.jar", "drivers/x64/leitor.sys"};
  // In the first row the target fault is at the third entry, so all three copies are asked for,
  // and the bad digest of the first wins with HASH. In the second the target fault is at the first
  // entry: that one copy is good, so the target gives MANIFESTO and the bad third file is never
  // reached. In the third both faults meet at the second entry, and the copy's PREPARO comes
  // before the target's SEM_ACESSO.
  const row rows[] = {
      {"other content first, a folder target last",
       [](staged_update& u, simulated_machine& m) {
         // "jar nova" is as long as "jar novo", so the size agrees and only the digest shows the
         // difference.
         u.content["app/Vortaline.jar"] = "jar nova";
         m.install_folders.insert("drivers/x64/leitor.sys");
       },
       "FALHOU HASH\n", all},
      {"a folder target first, other content last",
       [](staged_update& u, simulated_machine& m) {
         m.install_folders.insert("app/Vortaline.jar");
         u.content["drivers/x64/leitor.sys"] = "x";
       },
       "FALHOU MANIFESTO\n", {"app/Vortaline.jar"}},
      {"an unanswered target and a longer staged file in the same entry",
       [](staged_update& u, simulated_machine& m) {
         m.unanswered.insert("app/lib/novo.jar");
         u.content["app/lib/novo.jar"] += "x";
         // A further bad file behind the deciding entry; it must neither be copied nor change the
         // reason.
         u.content["drivers/x64/leitor.sys"] = "x";
       },
       "FALHOU PREPARO\n", {"app/Vortaline.jar", "app/lib/novo.jar"}},
      {"an unanswered target after good copies",
       [](staged_update&, simulated_machine& m) { m.unanswered.insert("app/lib/novo.jar"); }, "FALHOU SEM_ACESSO\n",
       {"app/Vortaline.jar", "app/lib/novo.jar"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    stand_in_updater system;
    simulated_machine m;
    staged_update u = typical_update();
    r.make(u, m);
    stage(m, u);
    const files before = m.install;
    run got = apply(system, m);
    EXPECT_EQ(got.events, r.event);
    EXPECT_EQ(got.code, exit_update_refused);
    EXPECT_EQ(m.copy_asked, r.copies_asked);
    EXPECT_EQ(m.install, before);
    EXPECT_TRUE(m.novo.empty());
  }
}

// Goes through the steps before preparation in their order: the location, the lock, the recovery
// of an earlier update, the commit of a kept one and the clearing of the work folder. A step that
// fails ends the run with its own event and code; the last two rows show that an earlier update
// which could be settled does not stand in the way of the new one.
TEST(Applier, WhatAnEarlierUpdateLeftIsSettledBeforeAnythingIsPrepared) {
  struct row {
    const char* name;
    bool allowed;
    lock_result lock;
    recovery_outcome earlier;
    bool pending_commit_fails;
    bool clear_fails;
    std::string events;
    std::uint32_t code;
    // Empty when the lock was never taken, as there is nothing to give back. It is false where
    // recovery left something unsettled (unreadable, failed or not_cleared), because the work
    // folder still holds what a later recovery needs.
    std::vector<bool> releases;
  };
  const row rows[] = {
      {"location refused", false, lock_result::taken, {}, false, false, "FALHOU SEM_ACESSO\n", exit_update_refused, {}},
      {"lock held", true, lock_result::held, {}, false, false, "FALHOU JOURNAL\n", exit_update_locked, {}},
      {"lock refused", true, lock_result::refused, {}, false, false, "FALHOU SEM_ACESSO\n", exit_update_refused, {}},
      {"journal unreadable", true, lock_result::taken, {recovery_result::unreadable, journal_state::unreadable}, false, false,
       "FALHOU JOURNAL\n", exit_update_refused, {false}},
      {"earlier update failed and not undone", true, lock_result::taken, {recovery_result::failed, journal_state::comprometido},
       false, false, "FALHOU JOURNAL\n", exit_update_not_undone, {false}},
      {"earlier work folder not cleared", true, lock_result::taken, {recovery_result::not_cleared, journal_state::preparado},
       false, false, "FALHOU JOURNAL\n", exit_update_refused, {false}},
      {"kept update not committed", true, lock_result::taken, {recovery_result::done, journal_state::aplicado}, true, false,
       "FALHOU JOURNAL\n", exit_update_refused, {true}},
      {"work folder not cleared", true, lock_result::taken, {}, false, true, "FALHOU SEM_ACESSO\n", exit_update_refused,
       {true}},
      {"earlier update undone, then this one", true, lock_result::taken, {recovery_result::undone, journal_state::none}, false,
       false, "PRONTO-PARA-TROCAR\nAPLICADO\nCONCLUIDO\n", exit_ok, {true}},
      {"kept update committed first", true, lock_result::taken, {recovery_result::done, journal_state::aplicado}, false, false,
       "PRONTO-PARA-TROCAR\nAPLICADO\nCONCLUIDO\n", exit_ok, {true}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    stand_in_updater system;
    system.allowed = r.allowed;
    system.lock = r.lock;
    system.earlier = r.earlier;
    simulated_machine m("COMMIT\n");
    m.pending_commit_fails = r.pending_commit_fails;
    m.clear_fails = r.clear_fails;
    stage(m, typical_update());
    run got = apply(system, m);
    EXPECT_EQ(got.events, r.events);
    EXPECT_EQ(got.code, r.code);
    EXPECT_EQ(system.releases, r.releases);
    // An earlier update is committed only if it was found as APLICADO and its recovery ended as
    // done. The attempt is counted, not its success, so the row whose commit fails also expects 1.
    EXPECT_EQ(m.pending_commits, r.earlier.state == journal_state::aplicado && r.earlier.result == recovery_result::done ? 1 : 0);
    if (r.code != exit_ok) {
      EXPECT_EQ(m.install, typical_install());
    }
    // A refused location must stop the run before the lock is even asked for.
    if (!r.allowed) {
      EXPECT_EQ(system.takes, 0);
    }
  }
}

TEST(Applier, ReadyThatCannotBeSentStopsTheUpdateBeforeAnythingMoves) {
  stand_in_updater system;
  simulated_machine m;
  // Makes sending fail from the first event. An orchestrator that cannot be told
  // PRONTO-PARA-TROCAR cannot give an order later either, so the prepared work is cleared and the
  // installation stays as it was.
  m.connection.send_fails = true;
  stage(m, typical_update());
  EXPECT_EQ(apply(system, m).code, exit_channel_failed);
  EXPECT_EQ(m.install, typical_install());
  EXPECT_FALSE(m.journal.has_value());
  EXPECT_EQ(system.releases, std::vector<bool>{true});
}

// Both forms of the manifest must lead to the same installation: without the entry the applier
// writes the version file itself, with it the listed text has to be the very one it would have
// written.
TEST(Applier, AManifestWithoutTheVersionFileGetsTheExpectedTextAndOneWithItMustMatch) {
  for (bool listed : {false, true}) {
    SCOPED_TRACE(listed ? "listed with the expected text" : "not listed");
    stand_in_updater system;
    simulated_machine m("COMMIT\n");
    staged_update u = typical_update();
    if (listed) {
      u.order.push_back("app/VERSAO.txt");
      u.content["app/VERSAO.txt"] = u.listed["app/VERSAO.txt"] = expected_version;
    }
    stage(m, u);
    EXPECT_EQ(apply(system, m).code, exit_ok);
    EXPECT_EQ(m.install, new_install());
  }
}

// The application is waited for first, then whatever else runs from the program folders, and the
// second wait gets only what the first left of 90000 ms. The update goes on only if both end
// within the budget.
TEST(Applier, TheApplicationAndEveryProcessOfTheProgramFoldersShareOne90SecondBudget) {
  struct row {
    const char* name;
    std::vector<process> processes;
    std::string events;
    std::uint32_t code;
    std::vector<std::uint32_t> waits;  // the limit of each wait
  };
  // End times are written as 5000, where the simulated clock stands, plus the milliseconds after
  // it. An application that ends at 89 s leaves 90000 - 89000 = 1000 ms for the second wait; one
  // that ends at 60 s leaves 30000, enough for a tool that ends at 80 s but not for one at 95 s.
  // At 90001 ms the budget is already spent and there is no second wait. Processes that do not
  // count use up nothing, so both waits get 90000.
  const row rows[] = {
      {"application ends after 89 s", {{700, true, true, 5000 + 89000}}, "PRONTO-PARA-TROCAR\nAPLICADO\nCONCLUIDO\n",
       exit_ok, {90000, 1000}},
      {"application still running at 90 s", {{700, true, true, 5000 + 90001}}, "PRONTO-PARA-TROCAR\nEM-USO\n",
       exit_files_in_use, {90000}},
      {"application ends at 60 s, a driver tool at 95 s",
       {{700, true, true, 5000 + 60000}, {900, false, true, 5000 + 95000}}, "PRONTO-PARA-TROCAR\nEM-USO\n",
       exit_files_in_use, {90000, 30000}},
      {"application ends at 60 s, a driver tool at 80 s",
       {{700, true, true, 5000 + 60000}, {900, false, true, 5000 + 80000}},
       "PRONTO-PARA-TROCAR\nAPLICADO\nCONCLUIDO\n", exit_ok, {90000, 30000}},
      {"the intent's pid is another program, which runs on",
       {{700, false, false, 5000 + 500000}}, "PRONTO-PARA-TROCAR\nAPLICADO\nCONCLUIDO\n", exit_ok, {90000, 90000}},
      {"a process outside the program folders runs on", {{901, false, false, 5000 + 500000}},
       "PRONTO-PARA-TROCAR\nAPLICADO\nCONCLUIDO\n", exit_ok, {90000, 90000}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    stand_in_updater system;
    simulated_machine m("COMMIT\n");
    m.processes = r.processes;
    stage(m, typical_update());
    run got = apply(system, m);
    EXPECT_EQ(got.events, r.events);
    EXPECT_EQ(got.code, r.code);
    if (r.code == exit_files_in_use) {
      EXPECT_EQ(m.install, typical_install());
      EXPECT_TRUE(m.novo.empty() && !m.journal.has_value());
      EXPECT_EQ(system.releases, std::vector<bool>{true});
    }
    // The limits are compared as well as the outcome, since a second wait with a full 90 s of its
    // own would break the shared budget and yet pass several of these rows.
    EXPECT_EQ(std::vector<std::uint32_t>(m.waits.begin(), m.waits.end()), r.waits);
  }
}

TEST(Applier, TheRuntimesAndTheFirstSixteenInstanceRecordsAreWatched) {
  stand_in_updater system;
  simulated_machine m("COMMIT\n");
  stage(m, typical_update());
  // Only 12.TXT counts here, which also shows that the extension is matched without regard to
  // case.
  std::vector<std::u16string> names = {u"leia.txt", u"12.TXT", u"12345678901.txt", u"13.txt.bak"};
  // Seventeen names from 30a.txt to 30q.txt, enough to use up all sixteen places if names that are
  // not pure digits were counted before being discarded.
  for (int k = 0; k < 17; ++k) names.push_back(std::u16string(u"30") + static_cast<char16_t>(u'a' + k) + u".txt");
  // k from 0 to 9 gives 40.txt to 49.txt, and k from 10 to 16 gives 401.txt, 411.txt and so on to
  // 461.txt. With 12.TXT that makes 18 valid records, two over the limit: 12, the ten from 40 to
  // 49 and the five from 401 to 441 fill the sixteen places, and 451 and 461 are left out.
  for (int k = 0; k < 17; ++k) names.push_back(u"4" + std::u16string(1, static_cast<char16_t>(u'0' + k % 10)) +
                                               (k >= 10 ? u"1" : u"") + u".txt");
  // The folder stands beside the atualizacao folder that the intent's paths point into.
  m.folders[u"C:\\Users\\u\\AppData\\Local\\Vortaline\\instancias"] = names;
  test_intent i;
  intent order = i.get();
  order.pid_x86 = 800;
  EXPECT_EQ(run_applier(system, m, order), exit_ok);
  // pid_jvm, pid_x86, then "12.TXT" and the first fifteen 4x names; the letters, 13.txt.bak and
  // the eleven-digit name do not count.
  std::vector<std::uint32_t> want = {700, 800, 12, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 401, 411, 421, 431, 441};
  EXPECT_EQ(m.asked, want);
}

// The user can fill the folder with other names: the applier reads a bounded part of it, and
// what lies beyond is not looked at.
TEST(Applier, TheInstanceRecordsFolderIsReadOnlyUpToItsBound) {
  stand_in_updater system;
  simulated_machine m("COMMIT\n");
  stage(m, typical_update());
  // The one valid record comes after 100000 others. The test proves something only while
  // instance_names_read is not above that number; a larger bound would need a longer list here.
  std::vector<std::u16string> names(100000, u"outro.txt");
  names.push_back(u"12.txt");
  m.folders[u"C:\\Users\\u\\AppData\\Local\\Vortaline\\instancias"] = names;
  test_intent i;
  EXPECT_EQ(run_applier(system, m, i.get()), exit_ok);
  EXPECT_EQ(m.names_read, instance_names_read);
  EXPECT_EQ(std::find(m.asked.begin(), m.asked.end(), 12u), m.asked.end());
}

// The check of the files comes after PRONTO-PARA-TROCAR but before the first move. A file in use
// is told apart from one that may not be replaced: the first gives EM-USO, the second is reported
// as an undone swap although nothing had moved. Both leave the old installation and an empty work
// folder.
TEST(Applier, AFileThatCannotBeReplacedStopsTheUpdateBeforeTheSwap) {
  struct row {
    deletable answer;
    std::string events;
    std::uint32_t code;
  };
  const row rows[] = {{deletable::in_use, "PRONTO-PARA-TROCAR\nEM-USO\n", exit_files_in_use},
                      {deletable::violation, "PRONTO-PARA-TROCAR\nDESFEITO VIOLACAO\n", exit_update_undone}};
  for (const row& r : rows) {
    stand_in_updater system;
    simulated_machine m("COMMIT\n");
    m.deletable_answer = r.answer;
    stage(m, typical_update());
    run got = apply(system, m);
    EXPECT_EQ(got.events, r.events);
    EXPECT_EQ(got.code, r.code);
    EXPECT_EQ(m.install, typical_install());
    EXPECT_TRUE(m.novo.empty() && !m.journal.has_value());
    EXPECT_EQ(system.releases, std::vector<bool>{true});
  }
}

// Covers failures after PRONTO-PARA-TROCAR. If the old version is fully back, the run says
// DESFEITO, leaves no journal and removes the work folder. If it could not be brought back, or the
// state not recorded, the journal stays at the last state written and the lock is released without
// removing the folder, so that the next recovery can go on from there.
TEST(Applier, ASwapOrAnOrderThatFailsIsUndoneOrLeftForRecovery) {
  struct row {
    const char* name;
    std::string order;
    std::function<void(simulated_machine&)> fault;
    std::string events;
    std::uint32_t code;
    std::optional<journal_state> journal_left;
    std::vector<bool> releases;
    // Only true is checked. Where it is false the files may be the new ones or a mixture, and the
    // journal that was left is what counts.
    bool old_version;
  };
  // The last state that could be written is what remains: COMPROMETIDO when APLICADO fails,
  // APLICADO when REVERTENDO fails. In the latter case the undo never began, hence FALHOU JOURNAL;
  // once REVERTENDO is written, a restore that fails gives FALHOU REVERSAO. A failing commit is no
  // error for the orchestrator: the new version is in place, so the answer is MANTIDO with
  // exit_ok.
  const row rows[] = {
      {"COMPROMETIDO not written", "COMMIT\n", [](simulated_machine& m) { m.unwritable.insert(journal_state::comprometido); },
       "PRONTO-PARA-TROCAR\nDESFEITO DISCO\n", exit_update_undone, std::nullopt, {true}, true},
      {"COMPROMETIDO held by another program", "COMMIT\n",
       [](simulated_machine& m) {
         m.unwritable.insert(journal_state::comprometido);
         m.journal_write_error = 32;  // ERROR_SHARING_VIOLATION
       },
       "PRONTO-PARA-TROCAR\nDESFEITO VIOLACAO\n", exit_update_undone, std::nullopt, {true}, true},
      {"a move fails and is undone", "COMMIT\n", [](simulated_machine& m) { m.failing_move = "drivers/x64/leitor.sys"; },
       "PRONTO-PARA-TROCAR\nDESFEITO VIOLACAO\n", exit_update_undone, std::nullopt, {true}, true},
      {"a move fails and the undo too", "COMMIT\n",
       [](simulated_machine& m) {
         m.failing_move = "drivers/x64/leitor.sys";
         m.fail_restore = true;
       },
       "PRONTO-PARA-TROCAR\n", exit_update_not_undone, journal_state::revertendo, {false}, false},
      {"APLICADO not written", "COMMIT\n", [](simulated_machine& m) { m.unwritable.insert(journal_state::aplicado); },
       "PRONTO-PARA-TROCAR\n", exit_update_not_undone, journal_state::comprometido, {false}, false},
      {"commit fails", "COMMIT\n", [](simulated_machine& m) { m.discard_fails = true; },
       "PRONTO-PARA-TROCAR\nAPLICADO\nMANTIDO\n", exit_ok, journal_state::aplicado, {false}, false},
      {"undo incomplete", "DESFAZER\n", [](simulated_machine& m) { m.fail_restore = true; },
       "PRONTO-PARA-TROCAR\nAPLICADO\nFALHOU REVERSAO\n", exit_update_not_undone, journal_state::revertendo, {false},
       false},
      {"REVERTENDO not written", "DESFAZER\n",
       [](simulated_machine& m) { m.unwritable.insert(journal_state::revertendo); },
       "PRONTO-PARA-TROCAR\nAPLICADO\nFALHOU JOURNAL\n", exit_update_not_undone, journal_state::aplicado, {false},
       false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    stand_in_updater system;
    simulated_machine m(r.order);
    r.fault(m);
    stage(m, typical_update());
    run got = apply(system, m);
    EXPECT_EQ(got.events, r.events);
    EXPECT_EQ(got.code, r.code);
    EXPECT_EQ(m.journal, r.journal_left);
    EXPECT_EQ(system.releases, r.releases);
    if (r.old_version) {
      EXPECT_EQ(m.install, typical_install());
    }
  }
}

// What DESFEITO tells the orchestrator follows from the Windows error of the move that failed: a
// file in use or refused, a failing or full medium, or a file gone.
TEST(Applier, AnUndoneSwapNamesTheKindOfFailure) {
  struct row {
    std::uint32_t error;
    const char* kind;
  };
  // The codes named under DISCO and SUMIU get those kinds, and the others tried here, 0 among
  // them, give VIOLACAO, so a move that fails without an error code is still reported with a kind.
  const row rows[] = {{32, "VIOLACAO"}, {33, "VIOLACAO"}, {5, "VIOLACAO"},    {183, "VIOLACAO"},
                      {0, "VIOLACAO"},  {23, "DISCO"},    {29, "DISCO"},      {30, "DISCO"},
                      {39, "DISCO"},    {112, "DISCO"},   {1117, "DISCO"},    {1816, "DISCO"},
                      {2, "SUMIU"},     {3, "SUMIU"}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.error);
    stand_in_updater system;
    simulated_machine m("COMMIT\n");
    m.failing_move = "drivers/x64/leitor.sys";
    m.failing_move_error = r.error;
    stage(m, typical_update());
    run got = apply(system, m);
    EXPECT_EQ(got.events, std::string("PRONTO-PARA-TROCAR\nDESFEITO ") + r.kind + "\n");
    EXPECT_EQ(got.code, exit_update_undone);
    // Whatever kind is named, the undo has to be complete; the error changes only the word sent to
    // the orchestrator.
    EXPECT_EQ(m.install, typical_install());
  }
}

// A file the update removes goes to old like a replaced one: gone after the commit, back byte for
// byte after an undo; one the installation does not hold is no fault; nothing of a removal is
// copied.
TEST(Applier, ARemovedFileGoesWithTheCommitAndComesBackWithTheUndo) {
  for (const char* order : {"COMMIT\n", "DESFAZER\n"}) {
    SCOPED_TRACE(order);
    stand_in_updater system;
    simulated_machine m(order);
    // The length is given because of the zero byte inside: 3 + 1 + 5 = 9. Without it the string
    // would end at "jar", and the comparison after the undo would not show whether the bytes past
    // a zero survive.
    m.install["app/lib/velho-1.0.jar"] = std::string("jar\0velho", 9);
    const files before = m.install;
    staged_update u = typical_update();
    // The second path is not in the installation. The removal has nothing to do there and must
    // neither stop the update nor leave a trace after the undo.
    u.removed = {"app/lib/velho-1.0.jar", "app/lib/nunca-houve.jar"};
    stage(m, u);
    run got = apply(system, m);
    EXPECT_EQ(std::count(m.copy_asked.begin(), m.copy_asked.end(), "app/lib/velho-1.0.jar"), 0);
    if (std::string(order) == "COMMIT\n") {
      EXPECT_EQ(got.events, "PRONTO-PARA-TROCAR\nAPLICADO\nCONCLUIDO\n");
      // new_install() has no velho-1.0.jar, so equality of the maps also proves that the removed
      // file is gone.
      files want = new_install();
      EXPECT_EQ(m.install, want);
    } else {
      EXPECT_EQ(got.events, "PRONTO-PARA-TROCAR\nAPLICADO\nREVERTIDO\n");
      EXPECT_EQ(m.install, before);
    }
  }
}

// Removal targets are checked like those of copies. The version file may not be removed, a folder
// is no valid target, and a path whose attributes cannot be read is refused rather than taken as
// absent, unlike a file known not to be there, which is simply passed over.
TEST(Applier, ARemovalOfTheVersionFileOrOfAFolderIsRefused) {
  struct row {
    const char* path;
    bool folder;
    bool unanswered;
    const char* event;
  };
  const row rows[] = {
      {"app/VERSAO.txt", false, false, "FALHOU MANIFESTO\n"},  // the applier writes it
      {"app/lib", true, false, "FALHOU MANIFESTO\n"},
      {"app/lib/x.jar", false, true, "FALHOU SEM_ACESSO\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.path);
    stand_in_updater system;
    simulated_machine m;
    if (r.folder) m.install_folders.insert(r.path);
    if (r.unanswered) m.unanswered.insert(r.path);
    staged_update u = typical_update();
    u.removed = {r.path};
    stage(m, u);
    const files before = m.install;
    run got = apply(system, m);
    EXPECT_EQ(got.events, r.event);
    EXPECT_EQ(got.code, exit_update_refused);
    EXPECT_EQ(m.install, before);
  }
}

// A file where the update needs a folder (app/lib, where it adds app/lib/novo.jar) is swapped
// under an entry of its own: the commit leaves the new installation, the undo puts the file back,
// and a removal below that file (which cannot be there) is not journaled.
TEST(Applier, AFileWhereTheUpdateNeedsAFolderGoesToOldUnderItsOwnEntry) {
  for (const char* order : {"COMMIT\n", "DESFAZER\n"}) {
    SCOPED_TRACE(order);
    stand_in_updater system;
    simulated_machine m(order);
    // The simulated installation is a plain map of paths, so app/lib can be entered as a file. The
    // update needs the same path as the parent of app/lib/novo.jar, and the file must be moved
    // away first.
    m.install["app/lib"] = "um arquivo no lugar da pasta";
    const files before = m.install;
    staged_update u = typical_update();
    u.removed = {"app/lib/nunca-houve.jar"};
    stage(m, u);
    run got = apply(system, m);
    if (std::string(order) == "COMMIT\n") {
      EXPECT_EQ(got.events, "PRONTO-PARA-TROCAR\nAPLICADO\nCONCLUIDO\n");
      EXPECT_EQ(got.code, exit_ok);
      // The expected map has no entry for app/lib itself, so the old file must be gone although
      // the manifest never lists it for removal.
      EXPECT_EQ(m.install, new_install());
    } else {
      EXPECT_EQ(got.events, "PRONTO-PARA-TROCAR\nAPLICADO\nREVERTIDO\n");
      // For the undo, novo.jar has to leave before the file can take its path back; the comparison
      // covers both, along with the bytes of the file.
      EXPECT_EQ(m.install, before);
    }
  }
}

}  // namespace
}  // namespace vortaline::updater
