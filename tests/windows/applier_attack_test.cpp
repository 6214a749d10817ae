// Attacks on the update path, each played against the real applier (Vortaline.exe
// --vortaline-aplicar) on a real installation under Wine, through the orchestrator's stand-in:
// a staged update is made and signed as the publisher would, then one piece of it is broken the
// way an attacker who controls the staging folder (and, where said, the intent) could break it.
// Every attack must be refused with its reason and exit 212 before anything is changed: the
// installation and the folder around it stay byte for byte as they were, and the work folder
// is gone.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "staged_update_win.h"
#include "support_win.h"
#include "update_peer_support_win.h"

namespace vortaline::testing {
namespace {

constexpr DWORD refused_exit = 212;

std::wstring parent_of(const std::wstring& path) { return path.substr(0, path.rfind(L'\\')); }

// A manifest the publisher's tool would never write (it refuses such paths), signed with the
// development key all the same: the applier must not rely on the publisher having checked.
bool sign_entries(staged_update& update, const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<std::string> lines;
  for (const auto& [path, bytes] : files) lines.push_back(staged_update::entry_line(path, bytes));
  return update.sign_manifest(update.manifest_for(lines));
}

// A good entry beside the bad one, so a partly applied manifest would show.
const std::pair<std::string, std::string> good_entry = {"app/lib/a.jar", "a novo"};

struct attack {
  const char* name;
  const char* reason;  // the argument of FALHOU
  std::function<void(update_plan&)> plan;               // before the update is made and signed
  std::function<bool(staged_update&)> break_it;         // after
};

const attack attacks[] = {
    {"FileSwappedAfterSigning", "HASH", nullptr,
     [](staged_update& u) { return write_file(u.staging() + L"\\app\\lib\\a.jar", "a NOVO"); }},  // same size
    {"OlderSignedReleaseNamedByTheIntent", "DOWNGRADE",
     [](update_plan& p) {
       p.versao = "10.0.5";
       p.buildid = 90;
     },
     nullptr},
    // The older release's signed manifest put in place of the new one the intent asks for.
    {"OlderSignedReleaseUnderTheNewIntent", "MANIFESTO", nullptr,
     [](staged_update& u) {
       update_plan older = u.plan();
       older.versao = "10.0.5";
       older.buildid = 90;
       staged_update release(older);
       return release.ready() && write_file(u.staging() + L"\\manifesto.txt", release.manifest()) &&
              write_file(u.staging() + L"\\manifesto.sig", read_file(release.staging() + L"\\manifesto.sig"));
     }},
    {"ExpiredManifest", "VALIDADE",
     [](update_plan& p) {
       p.emitido_em = now_seconds() - 60 * one_day;
       p.validade = now_seconds() - one_day;
     },
     nullptr},
    {"ManifestIssuedMoreThanADayAhead", "VALIDADE",
     [](update_plan& p) {
       p.emitido_em = now_seconds() + 25 * one_hour;
       p.validade = now_seconds() + 30 * one_day;
     },
     nullptr},
    // Applicable by the clock, but valid for longer than any manifest may be: an old update
    // replayed years later must not apply.
    {"ManifestValidForMoreThan400Days", "VALIDADE",
     [](update_plan& p) {
       p.emitido_em = now_seconds() - one_day;
       p.validade = now_seconds() + 400 * one_day;
     },
     nullptr},
    {"ManifestOfAnotherBase", "BASE", [](update_plan& p) { p.base_compat = "base-x,base-y"; }, nullptr},
    {"SignedByAnotherKey", "ASSINATURA", nullptr,
     [](staged_update& u) {
       const std::string key = u.make_other_key();
       return !key.empty() && u.sign_manifest(u.manifest(), key);
     }},
    {"NamingAnotherKey", "ASSINATURA", nullptr,
     [](staged_update& u) {
       std::vector<std::string> lines;
       for (const auto& [path, bytes] : u.plan().staged) lines.push_back(staged_update::entry_line(path, bytes));
       return u.sign_manifest(u.manifest_for(lines, "vortaline-0123456789abcdef"));
     }},
    // Endless data: the size is checked before the copy, so the copy never runs to the end
    // (a copy read whole would end in HASH instead).
    {"StagedFileLargerThanSigned", "PREPARO", nullptr,
     [](staged_update& u) {
       return write_file(u.staging() + L"\\app\\grande.bin", u.plan().staged.at("app/grande.bin") + std::string(70000, 'x'));
     }},
    {"PathClimbingOutOfTheInstallation", "MANIFESTO", nullptr,
     [](staged_update& u) {
       return write_file(u.scratch() / L"fora.txt", "fora") &&
              sign_entries(u, {good_entry, {"app/../../fora.txt", "fora"}});
     }},
    {"DeviceName", "MANIFESTO", nullptr, [](staged_update& u) { return sign_entries(u, {good_entry, {"app/con.txt", "x"}}); }},
    {"AlternateDataStream", "MANIFESTO", nullptr,
     [](staged_update& u) { return sign_entries(u, {good_entry, {"app/x.txt:ads", "fluxo"}}); }},
    {"TrailingDot", "MANIFESTO", nullptr,
     [](staged_update& u) {
       return write_file(u.staging() + L"\\app\\x.txt", "x") && sign_entries(u, {good_entry, {"app/x.txt.", "x"}});
     }},
    {"TrailingSpace", "MANIFESTO", nullptr,
     [](staged_update& u) {
       return write_file(u.staging() + L"\\app\\x.txt", "x") && sign_entries(u, {good_entry, {"app/x.txt ", "x"}});
     }},
    {"ShortName", "MANIFESTO", nullptr,
     [](staged_update& u) {
       return write_file(u.staging() + L"\\app\\PROGRA~1\\x.txt", "x") &&
              sign_entries(u, {good_entry, {"app/PROGRA~1/x.txt", "x"}});
     }},
    {"TwoEntriesDifferingOnlyInCase", "MANIFESTO", nullptr,
     [](staged_update& u) { return sign_entries(u, {good_entry, {"app/lib/A.JAR", "a novo"}}); }},
};

void PrintTo(const attack& a, std::ostream* out) { *out << a.name; }

// The intent names the staging folder through a folder link the user could re-point while the
// applier reads it: refused before anything is read from it.
TEST(ApplierAttackThroughALink, AStagingFolderNamedThroughAFolderLinkIsRefused) {
  staged_update update;
  ASSERT_TRUE(update.ready()) << update.error();
  unix_folder_link link(update.staging(), update.scratch() / L"atalho");
  if (!link.made()) GTEST_SKIP() << "no folder link in this Wine";
  ASSERT_TRUE(write_file(update.intent(), intent_text(update.scratch() / L"atalho", update.scratch().path(),
                                                      update.plan().buildid, update.plan().versao,
                                                      GetCurrentProcessId())));
  const std::wstring around = parent_of(update.install().folder());
  const file_tree before = read_tree(around);

  peer_outcome outcome = run_applier_with_peer(update.exe(), update.intent());

  ASSERT_TRUE(outcome.finished) << outcome.peer_ending();
  EXPECT_EQ(outcome.lines, "FALHOU PREPARO\n");
  EXPECT_EQ(outcome.exit_code, refused_exit);
  const std::string difference = tree_difference(before, read_tree(around));
  EXPECT_TRUE(difference.empty()) << difference;
}

class ApplierAttack : public ::testing::TestWithParam<attack> {};

TEST_P(ApplierAttack, IsRefusedAndLeavesTheInstallationAsItWas) {
  const attack& a = GetParam();
  update_plan plan = standard_plan();
  if (a.plan) a.plan(plan);
  staged_update update(plan);
  ASSERT_TRUE(update.ready()) << update.error();
  if (a.break_it) {
    ASSERT_TRUE(a.break_it(update)) << update.error();
  }
  const std::wstring around = parent_of(update.install().folder());
  const file_tree before = read_tree(around);

  peer_outcome outcome = run_applier_with_peer(update.exe(), update.intent());

  ASSERT_TRUE(outcome.finished);
  EXPECT_TRUE(outcome.accepted);
  EXPECT_EQ(outcome.lines, "FALHOU " + std::string(a.reason) + "\n");
  EXPECT_EQ(outcome.exit_code, refused_exit);
  const std::string difference = tree_difference(before, read_tree(around));
  EXPECT_TRUE(difference.empty()) << difference;
}

INSTANTIATE_TEST_SUITE_P(Table, ApplierAttack, ::testing::ValuesIn(attacks),
                         [](const ::testing::TestParamInfo<attack>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vortaline::testing

namespace vortaline::testing {
namespace {

// One update with the attempts made during the copy of its large file; false when the copy ended
// before the test got to make them (a busy machine can keep this process waiting that long).
bool attempts_during_the_copy(const std::string& big) {
  update_plan plan = standard_plan();
  plan.staged["app/grande.bin"] = big;
  staged_update update(plan);
  EXPECT_TRUE(update.ready()) << update.error();
  if (!update.ready()) return false;
  const std::wstring staged = update.staging() + L"\\app\\grande.bin";
  const std::wstring copy = update.install() / L".atualizacao\\novo\\app\\grande.bin";
  const std::wstring manifest = update.staging() + L"\\manifesto.txt";
  const std::wstring attacker = update.scratch() / L"troca.bin";
  EXPECT_TRUE(write_file(attacker, std::string(big.size(), 'A')));

  applier_run run(update.exe(), update.intent());
  bool caught = false;
  for (ULONGLONG deadline = GetTickCount64() + 120000; !run.finished() && GetTickCount64() < deadline && !caught;) {
    if (!file_exists(copy)) {
      Sleep(1);
      continue;
    }
    // The copy has begun: try every way of changing what is being copied.
    const BOOL moved = MoveFileExW(attacker.c_str(), staged.c_str(), MOVEFILE_REPLACE_EXISTING);
    HANDLE writer = CreateFileW(staged.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const BOOL deleted = DeleteFileW(staged.c_str());
    HANDLE manifest_writer = CreateFileW(manifest.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    WIN32_FILE_ATTRIBUTE_DATA copied{};
    const bool still_copying = GetFileAttributesExW(copy.c_str(), GetFileExInfoStandard, &copied) &&
                               copied.nFileSizeLow + (static_cast<std::uint64_t>(copied.nFileSizeHigh) << 32) < big.size();
    if (still_copying) {
      caught = true;
      EXPECT_FALSE(moved);
      EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
      EXPECT_FALSE(deleted);
      EXPECT_EQ(manifest_writer, INVALID_HANDLE_VALUE);
    }
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    if (manifest_writer != INVALID_HANDLE_VALUE) CloseHandle(manifest_writer);
    if (!still_copying) break;
  }
  // Whether caught or not, the update went through whole and installed what was signed.
  peer_outcome outcome = run.wait();
  EXPECT_EQ(outcome.lines, "PRONTO-PARA-TROCAR\nAPLICADO\nCONCLUIDO\n");
  EXPECT_EQ(outcome.exit_code, 0u);
  const std::string difference = tree_difference(update.new_tree(), update.current_tree());
  EXPECT_TRUE(difference.empty()) << difference;
  return caught;
}

// The staged files are verified on their copies, while they are copied, and the applier holds
// each one (and the manifest and signature) shared for reading only meanwhile: a file replaced,
// rewritten or deleted during the copy cannot be, so what is installed is what was signed.
TEST(ApplierAttackWhileHeld, StagedFilesCannotBeReplacedWhileTheApplierHoldsThem) {
  std::string big(96u << 20, '\0');  // long enough to be caught in the middle of its copy
  for (std::size_t k = 0; k < big.size(); k += 4096) big[k] = static_cast<char>(k >> 12);
  bool caught = false;
  for (int update = 0; update < 5 && !caught && !HasFailure(); ++update) caught = attempts_during_the_copy(big);
  EXPECT_TRUE(caught) << "the copy ended before the attempts could be made, in five updates";
}

}  // namespace
}  // namespace vortaline::testing
