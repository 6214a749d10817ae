// The "remover" entry form of the manifest: a file of the installation that the update takes away.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "updater/manifest.h"

namespace vortaline::updater {
namespace {

const std::string hash_a(64, 'a');
const std::string header_lines =
    "VORTALINE-ATUALIZACAO-WINDOWS 1\n"
    "plataforma windows-x64\n"
    "versao 10.2.0\n"
    "buildid 1234\n"
    "base_compat base-a\n"
    "emitido_em 2026-01-10T00:00:00Z\n"
    "validade 2026-03-01T00:00:00Z\n"
    "key_id vortaline-0123456789abcdef\n";

// The entries point into the text, which stays alive until the next parse.
manifest_result parse(const std::string& entry_lines, std::vector<manifest_entry>& entries, manifest_header& header) {
  static std::string text;
  text = header_lines + entry_lines;
  entries.assign(manifest_entry_room, {});
  return parse_manifest(text, header, entries);
}

TEST(ManifestRemoval, RemovalsStandAmongTheFilesInFileOrderWithNoHashOrSize) {
  std::vector<manifest_entry> entries;
  manifest_header header;
  ASSERT_EQ(parse(hash_a + " 10 app/new.jar\nremover app/lib/old-1.0.jar\nremover drivers/x/y.sys\n", entries, header),
            manifest_result::ok);
  ASSERT_EQ(header.entry_count, 3u);
  EXPECT_FALSE(entries[0].removal);
  EXPECT_EQ(entries[0].hash, hash_a);
  EXPECT_TRUE(entries[1].removal);
  EXPECT_EQ(entries[1].path, "app/lib/old-1.0.jar");
  EXPECT_TRUE(entries[1].hash.empty());
  EXPECT_EQ(entries[1].size, 0u);
  EXPECT_EQ(entries[2].path, "drivers/x/y.sys");
  // A manifest may consist of removals only.
  ASSERT_EQ(parse("remover app/a.jar\n", entries, header), manifest_result::ok);
  EXPECT_EQ(header.entry_count, 1u);
}

TEST(ManifestRemoval, MalformedRemovalsAreRefusedAsTheFileLinesAre) {
  struct row {
    std::string lines;
    manifest_result expected;
  };
  const row rows[] = {
      {"remover  app/a.jar\n", manifest_result::linha_arquivo},          // two spaces
      {"remover app/a.jar -\n", manifest_result::linha_arquivo},         // the journal's form
      {"remover app/a b.jar\n", manifest_result::linha_arquivo},
      {"Remover app/a.jar\n", manifest_result::linha_arquivo},           // the word is exact
      {"remover\n", manifest_result::linha_arquivo},
      {"remover runtime/bin/java.exe\n", manifest_result::caminho},      // only app and drivers
      {"remover app/../Vortaline.exe\n", manifest_result::caminho},
      {"remover app/\n", manifest_result::caminho},
      {"remover app/nul.txt\n", manifest_result::caminho},
      {"remover app\n", manifest_result::caminho},
      // One path, one entry: a file cannot be both installed and removed, nor removed twice.
      {hash_a + " 1 app/a.jar\nremover app/A.JAR\n", manifest_result::repetido},
      {"remover app/a.jar\n" + hash_a + " 1 app/a.jar\n", manifest_result::repetido},
      {"remover app/a.jar\nremover app/a.jar\n", manifest_result::repetido},
  };
  for (const row& r : rows) {
    std::vector<manifest_entry> entries;
    manifest_header header;
    EXPECT_EQ(parse(r.lines, entries, header), r.expected) << r.lines;
  }
}

TEST(ManifestRemoval, RemovalsCountTowardsTheLimitOfEntries) {
  std::string lines;
  for (std::size_t k = 0; k < manifest_max_entries; ++k) {
    lines += (k % 2 ? "remover app/r" : hash_a + " 1 app/f") + std::to_string(k) + "\n";
  }
  std::vector<manifest_entry> entries;
  manifest_header header;
  EXPECT_EQ(parse(lines, entries, header), manifest_result::ok);
  EXPECT_EQ(parse(lines + "remover app/one-more\n", entries, header), manifest_result::demais);
}

}  // namespace
}  // namespace vortaline::updater
