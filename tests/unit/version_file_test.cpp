/*
 * Checks the version text in both directions: the parser returns a version_file_result and fills a
 * struct, and the builder writes the same four lines into a buffer and returns their length.
 */
#include "updater/version_file.h"

#include <gtest/gtest.h>

#include <string>

namespace vortaline::updater {
namespace {

TEST(ParseVersionFile, FourLinesInFixedOrder) {
  version_info info;
  ASSERT_EQ(parse_version_file("VORTALINE-VERSAO 1\nversao 10.1.0\nbuildid 100\nbase base-b\n", info), version_file_result::ok);
  EXPECT_EQ(info.versao, "10.1.0");
  EXPECT_EQ(info.buildid, 100u);
  EXPECT_EQ(info.base, "base-b");
  // Every entry is the good text with one rule broken, except the empty one; even a missing final
  // LF or a zero before the buildid is enough to refuse it.
  for (const char* bad : {"", "VORTALINE-VERSAO 1\nversao 10.1.0\nbuildid 100\nbase base-b",
                          "VORTALINE-VERSAO 1\nversao 10.1.0\nbuildid 100\nbase base-b\n\n",
                          "VORTALINE-VERSAO 1\r\nversao 10.1.0\nbuildid 100\nbase base-b\n",
                          "VORTALINE-VERSAO 2\nversao 10.1.0\nbuildid 100\nbase base-b\n",
                          "VORTALINE-VERSAO 1\nbuildid 100\nversao 10.1.0\nbase base-b\n",
                          "VORTALINE-VERSAO 1\nversao 10.1.0\nbuildid 0100\nbase base-b\n",
                          "VORTALINE-VERSAO 1\nversao 10.1.0\nbuildid 100\nbase base b\n"}) {
    EXPECT_EQ(parse_version_file(bad, info), version_file_result::invalid) << bad;
    // The struct still held 10.1.0 when the loop began, so a failed parse has to clear it.
    EXPECT_TRUE(info.versao.empty());
  }
}

TEST(VersionText, CarriesTheInstalledBaseAndMustPassItsOwnCheck) {
  manifest_header m;
  m.versao = "10.2.0";
  m.buildid = 1234;
  char buffer[version_text_capacity];
  // versao and buildid come from the manifest, base from the separate argument.
  std::size_t n = build_version_text(m, "base-b", buffer);
  EXPECT_EQ(std::string(buffer, n), "VORTALINE-VERSAO 1\nversao 10.2.0\nbuildid 1234\nbase base-b\n");
  EXPECT_EQ(build_version_text(m, "base b", buffer), 0u) << "a base that is no token";
  std::string long_base(300, 'b');
  // Text that does not fit gives 0, not a shortened file.
  EXPECT_EQ(build_version_text(m, long_base, buffer), 0u) << "cut text";
}

}  // namespace
}  // namespace vortaline::updater
