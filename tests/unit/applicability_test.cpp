/*
 * Checks the decision whether an update fits the installed version, the conversion of Windows
 * system time to Unix seconds, and the match between an intent and a manifest. The decision is
 * tested by a table: a row fills a manifest header and the installed version, and the current time
 * is passed in as a fixed number, so results do not depend on the day the tests run. The other two
 * tests call their functions directly on small values.
 */
#include "updater/applicability.h"

#include <gtest/gtest.h>

#include <string>

namespace vortaline::updater {
namespace {

constexpr std::int64_t now = 1781000000;
constexpr std::int64_t hour = 3600;

TEST(CheckApplicability, VersionThenBaseThenTheClock) {
  struct row {
    const char* what;
    std::string manifest_versao;
    std::uint64_t manifest_buildid;
    std::string base_compat;
    std::int64_t emitido_em, validade;
    std::string installed_versao;
    std::uint64_t installed_buildid;
    applicability expected;
  };
  const row rows[] = {
      {"newer version", "10.2", 200, "base-a,base-b", now - hour, now + hour, "10.1.9", 100, applicability::applicable},
      {"1.2 against 1.2.0.0, higher build", "1.2", 200, "base-b", now - hour, now + hour, "1.2.0.0", 199,
       applicability::applicable},
      {"1.2 against 1.2.0.0, same build", "1.2", 200, "base-b", now - hour, now + hour, "1.2.0.0", 200,
       applicability::not_newer},
      {"higher version, lower build", "1.3", 100, "base-b", now - hour, now + hour, "1.2", 200,
       applicability::not_newer},
      {"lower version, higher build", "1.2", 300, "base-b", now - hour, now + hour, "1.2.0.1", 200,
       applicability::not_newer},
      {"components compare as numbers", "1.10", 300, "base-b", now - hour, now + hour, "1.9", 200,
       applicability::applicable},
      {"base not listed", "2", 300, "base-a,base-c", now - hour, now + hour, "1", 200,
       applicability::base_incompatible},
      {"base differs in case", "2", 300, "BASE-B", now - hour, now + hour, "1", 200, applicability::base_incompatible},
      {"issued 23 h ahead", "2", 300, "base-b", now + 23 * hour, now + 48 * hour, "1", 200, applicability::applicable},
      {"issued 24 h ahead", "2", 300, "base-b", now + 24 * hour, now + 48 * hour, "1", 200, applicability::applicable},
      {"issued 25 h ahead", "2", 300, "base-b", now + 25 * hour, now + 48 * hour, "1", 200,
       applicability::not_yet_valid},
      {"expires now", "2", 300, "base-b", now - hour, now, "1", 200, applicability::expired},
      {"expires in a second", "2", 300, "base-b", now - hour, now + 1, "1", 200, applicability::applicable},
      {"installed version unreadable", "2", 300, "base-b", now - hour, now + hour, "1.x", 200,
       applicability::not_comparable},
  };
  for (const auto& r : rows) {
    manifest_header m;
    m.versao = r.manifest_versao;
    m.buildid = r.manifest_buildid;
    m.base_compat = r.base_compat;
    m.emitido_em = r.emitido_em;
    m.validade = r.validade;
    version_info installed{r.installed_versao, r.installed_buildid, "base-b"};
    EXPECT_EQ(check_applicability(m, installed, now), r.expected) << r.what;
  }
}

TEST(CheckApplicability, SystemTimeConvertsToUnixSeconds) {
  EXPECT_EQ(unix_seconds_from_filetime(116444736000000000ull), 0);
  // FILETIME counts steps of 100 ns, so 19999999 of them are 1.9999999 seconds. The result is 1
  // because fractions are cut off, not rounded.
  EXPECT_EQ(unix_seconds_from_filetime(116444736000000000ull + 19999999), 1);
}

TEST(IntentMatchesManifest, SameBuildAndTheSameVersionText) {
  manifest_header m;
  m.versao = "1.2";
  m.buildid = 7;
  intent order;
  order.versao = "1.2";
  order.buildid = 7;
  EXPECT_TRUE(intent_matches_manifest(order, m));
  // Stricter than the comparison in the table above: the intent must repeat the manifest's version
  // text exactly, even where the two versions are equal in value.
  order.versao = "1.2.0";
  EXPECT_FALSE(intent_matches_manifest(order, m)) << "equal versions, other text";
  order.versao = "1.2";
  order.buildid = 8;
  EXPECT_FALSE(intent_matches_manifest(order, m));
}

}  // namespace
}  // namespace vortaline::updater
