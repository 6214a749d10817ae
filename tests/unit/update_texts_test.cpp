/*
 * Checks the short fixed-format texts the updater exchanges through files: a version text is
 * parsed and built, and a confirmation text is built and then compared. The builders fill the
 * caller's buffer and return the length, with 0 for a refusal, while the parser answers 0 or -1.
 * Whole strings are compared, so line order, LF endings and the final LF are all part of the
 * format.
 */
#include <gtest/gtest.h>

#include <string>

#include "updater/reopening.h"
#include "updater/version_file.h"

namespace vortaline::updater {
namespace {

TEST(ParseVersionFile, FourLinesInFixedOrder) {
  version_info info;
  ASSERT_EQ(parse_version_file("VORTALINE-VERSAO 1\nversao 10.1.0\nbuildid 100\nbase base-b\n", info), 0);
  EXPECT_EQ(info.versao, "10.1.0");
  EXPECT_EQ(info.buildid, 100u);
  EXPECT_EQ(info.base, "base-b");
  // Each entry breaks one rule: empty text, last LF missing, a line too many, CR before LF,
  // another format number, lines swapped, a leading zero in buildid, a space inside base.
  for (const char* bad : {"", "VORTALINE-VERSAO 1\nversao 10.1.0\nbuildid 100\nbase base-b",
                          "VORTALINE-VERSAO 1\nversao 10.1.0\nbuildid 100\nbase base-b\n\n",
                          "VORTALINE-VERSAO 1\r\nversao 10.1.0\nbuildid 100\nbase base-b\n",
                          "VORTALINE-VERSAO 2\nversao 10.1.0\nbuildid 100\nbase base-b\n",
                          "VORTALINE-VERSAO 1\nbuildid 100\nversao 10.1.0\nbase base-b\n",
                          "VORTALINE-VERSAO 1\nversao 10.1.0\nbuildid 0100\nbase base-b\n",
                          "VORTALINE-VERSAO 1\nversao 10.1.0\nbuildid 100\nbase base b\n"}) {
    EXPECT_EQ(parse_version_file(bad, info), -1) << bad;
    // `info` was filled by the good parse above, so this shows that a failed parse leaves no old
    // versao behind.
    EXPECT_TRUE(info.versao.empty());
  }
}

TEST(VersionText, CarriesTheInstalledBaseAndMustPassItsOwnCheck) {
  manifest_header m;
  m.versao = "10.2.0";
  m.buildid = 1234;
  char buffer[version_text_capacity];
  std::size_t n = build_version_text(m, "base-b", buffer);
  EXPECT_EQ(std::string(buffer, n), "VORTALINE-VERSAO 1\nversao 10.2.0\nbuildid 1234\nbase base-b\n");
  EXPECT_EQ(build_version_text(m, "base b", buffer), 0u) << "a base that is no token";
  std::string long_base(300, 'b');
  EXPECT_EQ(build_version_text(m, long_base, buffer), 0u) << "cut text";
}

TEST(ConfirmationText, BuildidBeforeVersaoAndAnExactMatchWrittenAfterTheWaitBegan) {
  intent order;
  order.buildid = 1234;
  order.versao = "10.2.0";
  char buffer[confirmation_text_capacity];
  std::size_t n = build_confirmation_text(order, buffer);
  const std::string expected = "VORTALINE-CONFIRMADO 1\nbuildid 1234\nversao 10.2.0\n";
  ASSERT_EQ(std::string(buffer, n), expected);
  // The last two arguments are the time of writing and the start of the wait. Equal times pass,
  // 499 against 500 does not.
  EXPECT_TRUE(confirmation_matches(expected, expected, 500, 500));
  EXPECT_FALSE(confirmation_matches(expected, expected + "\n", 500, 500)) << "one extra LF";
  EXPECT_FALSE(confirmation_matches(expected, expected.substr(0, n - 1), 500, 500));
  EXPECT_FALSE(confirmation_matches(expected, expected, 499, 500)) << "written before the wait began";
  std::string long_version(200, '1');
  order.versao = long_version;
  EXPECT_EQ(build_confirmation_text(order, buffer), 0u);
}

}  // namespace
}  // namespace vortaline::updater
