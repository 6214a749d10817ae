// The longest validity window an applier accepts, whatever the clock says: an old signed update
// replayed on an installation that missed it stops applying at most 400 days after its issue.
#include <gtest/gtest.h>

#include "updater/applicability.h"

namespace vortaline::updater {
namespace {

constexpr std::int64_t day = 86400;
constexpr std::int64_t issued = 1781000000;

TEST(ValidityWindow, AWindowOver400DaysIsRefusedEvenWhileTheClockIsInsideIt) {
  struct row {
    std::int64_t length;
    std::int64_t now;
    applicability expected;
  };
  const row rows[] = {
      {400 * day, issued + day, applicability::applicable},
      {400 * day + 1, issued + day, applicability::window_too_long},
      {8029LL * 365 * day, issued + day, applicability::window_too_long},  // 1970 to 9999
      // The window's length is judged before the clock: an over-long one issued ahead is refused
      // as such.
      {400 * day + 1, issued - 2 * day, applicability::window_too_long},
      {400 * day, issued + 400 * day, applicability::expired},
  };
  for (const row& r : rows) {
    manifest_header manifest;
    manifest.versao = "10.2";
    manifest.buildid = 200;
    manifest.base_compat = "base-a";
    manifest.emitido_em = issued;
    manifest.validade = issued + r.length;
    version_info installed{"10.1", 100, "base-a"};
    EXPECT_EQ(check_applicability(manifest, installed, r.now), r.expected) << r.length << " at " << r.now;
  }
}

}  // namespace
}  // namespace vortaline::updater
