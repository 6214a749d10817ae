/*
 * Checks the parser of the update manifest, a text with eight fixed header lines followed by one
 * line per file with hash, size and path. Most cases start from one valid text and change a single
 * piece of it, then compare the result code. Where a text breaks several rules, the expected code
 * also fixes the order in which the parser checks them. The caller supplies the storage for
 * entries, so the number found and the number stored can differ.
 */
#include "updater/manifest.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vortaline::updater {
namespace {

const std::string hash_a(64, 'a');
const std::string hash_b = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The order of the lines matters, as a field in another's place is refused. The rows below search
// for pieces of this text, so a change here must keep those pieces.
const std::string header_lines =
    "VORTALINE-ATUALIZACAO-WINDOWS 1\n"
    "plataforma windows-x64\n"
    "versao 10.2.0\n"
    "buildid 1234\n"
    "base_compat base-a,base-b\n"
    "emitido_em 2026-01-10T00:00:00Z\n"
    "validade 2026-03-01T00:00:00Z\n"
    "key_id vortaline-0123456789abcdef\n";

// The second file has size 0, which makes an empty file part of the valid case.
const std::string valid = header_lines + hash_a + " 10 app/Vortaline.jar\n" + hash_b + " 0 drivers/x64/leitor.sys\n";

// Changes the first occurrence and leaves later ones alone, so replacing \"\\n\" alters just the
// end of the first line. If the piece is missing, the expectation names it and the replace call
// then throws for the position npos.
std::string replaced(const std::string& from, const std::string& to, std::string text = valid) {
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

// Numbered paths keep the entries distinct. The extra line goes last, so it is entry count + 1.
std::string with_entries(std::size_t count, const std::string& extra_last = {}) {
  std::string text = header_lines;
  for (std::size_t k = 0; k < count; ++k) text += hash_a + " 1 app/f" + std::to_string(k) + "\n";
  return text + extra_last;
}

struct parsed {
  manifest_result result;
  manifest_header header;
  std::vector<manifest_entry> entries;
};

parsed parse(std::string_view text) {
  parsed p{};
  // The parser fills the room it is given and does not enlarge it, so the vector must have its
  // full size before the call. Its size afterwards says nothing about the manifest; the number of
  // entries is in the header.
  p.entries.resize(manifest_entry_room);
  p.result = parse_manifest(text, p.header, p.entries);
  return p;
}

TEST(ParseManifest, ReadsTheHeaderAndTheEntriesInFileOrder) {
  parsed p = parse(valid);
  ASSERT_EQ(p.result, manifest_result::ok);
  EXPECT_EQ(p.header.versao, "10.2.0");
  EXPECT_EQ(p.header.buildid, 1234u);
  EXPECT_EQ(p.header.base_compat, "base-a,base-b");
  // Both dates are read as UTC and stored as seconds since 1970. The two values are 50 days apart:
  // 4,320,000 seconds from January 10th to March 1st.
  EXPECT_EQ(p.header.emitido_em, 1768003200);
  EXPECT_EQ(p.header.validade, 1772323200);
  EXPECT_EQ(p.header.key_id, "vortaline-0123456789abcdef");
  ASSERT_EQ(p.header.entry_count, 2u);
  EXPECT_EQ(p.entries[0].hash, hash_a);
  EXPECT_EQ(p.entries[0].size, 10u);
  EXPECT_EQ(p.entries[0].path, "app/Vortaline.jar");
  EXPECT_EQ(p.entries[1].path, "drivers/x64/leitor.sys");
}

// One row per result, each reached by the first check that fails.
TEST(ParseManifest, EveryResultInTheOrderOfTheChecks) {
  struct row {
    const char* what;
    std::string text;
    manifest_result expected;
  };
  const std::string entry = hash_a + " 10 app/x\n";
  // Some rows break two rules on purpose. An oversized text made of CR reports the size, and a CR
  // after the final LF reports the character before the missing LF. Near the entry limit, a
  // malformed line or a compared duplicate wins over having too many entries. With 4,096 entries
  // plus a repeat of app/f0 the result is therefore repetido, but one entry later it is demais.
  // The size rows sit on either side of 300 * 1024 * 1024 = 314572800.
  const row rows[] = {
      {"one byte over 1 MiB, also holding a CR", std::string(manifest_max_bytes + 1, '\r'), manifest_result::tamanho},
      {"exactly 1 MiB is examined", std::string(manifest_max_bytes, '\r'), manifest_result::caractere},
      {"empty", "", manifest_result::sem_lf_final},
      {"CR LF line ends", replaced("\n", "\r\n"), manifest_result::caractere},
      {"CR at the very end", valid + "\r", manifest_result::caractere},
      {"tab", replaced("10 app", "10\tapp"), manifest_result::caractere},
      {"byte above 0x7E", replaced("app/Vortaline.jar", "app/Vortal\xC3\xADne.jar"), manifest_result::caractere},
      {"no final LF", valid.substr(0, valid.size() - 1), manifest_result::sem_lf_final},
      {"complete header without entries", header_lines, manifest_result::cabecalho},
      {"other header line", replaced("WINDOWS 1", "WINDOWS 2"), manifest_result::cabecalho},
      {"versao where plataforma belongs", replaced("plataforma windows-x64", "versao 10.2.0"), manifest_result::campo},
      {"windows-x86", replaced("windows-x64", "windows-x86"), manifest_result::plataforma},
      {"field without a value", replaced("buildid 1234", "buildid "), manifest_result::campo},
      {"five components", replaced("10.2.0", "10.2.0.0.1"), manifest_result::versao},
      {"seven-digit component", replaced("10.2.0", "10.2.1234567"), manifest_result::versao},
      {"buildid with a leading zero", replaced("buildid 1234", "buildid 007"), manifest_result::buildid},
      {"empty base item", replaced("base-a,base-b", "base-a,,base-b"), manifest_result::base_compat},
      {"trailing comma", replaced("base-a,base-b", "base-a,"), manifest_result::base_compat},
      {"February 29th of 2023", replaced("2026-01-10T", "2023-02-29T"), manifest_result::data},
      {"February 30th", replaced("2026-03-01T", "2024-02-30T"), manifest_result::data},
      {"second 60", replaced("2026-03-01T00:00:00Z", "2026-03-01T00:00:60Z"), manifest_result::data},
      {"issued when it expires", replaced("2026-01-10T", "2026-03-01T"), manifest_result::validade_antes},
      {"key_id with a space", replaced("key_id vortaline-", "key_id vortaline -"), manifest_result::key_id},
      {"entries before key_id", replaced("key_id", "kid"), manifest_result::campo},
      {"empty entry line", valid + "\n", manifest_result::linha_arquivo},
      {"uppercase hex", replaced(hash_b, "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef"),
       manifest_result::linha_arquivo},
      {"path with a space", replaced("app/Vortaline.jar", "app/Vortaline 2.jar"), manifest_result::linha_arquivo},
      {"short hash", replaced(hash_b + " ", hash_b.substr(1) + " "), manifest_result::linha_arquivo},
      {"size with a leading zero", replaced(" 10 ", " 010 "), manifest_result::bytes},
      {"size 300 MiB", replaced(" 10 ", " 314572800 "), manifest_result::ok},
      {"size 300 MiB and one byte", replaced(" 10 ", " 314572801 "), manifest_result::teto},
      {"app alone", replaced("app/Vortaline.jar", "app"), manifest_result::caminho},
      {"app/ with a trailing slash", replaced("app/Vortaline.jar", "app/"), manifest_result::caminho},
      {"runtime/x.dll", replaced("app/Vortaline.jar", "runtime/x.dll"), manifest_result::caminho},
      {"app/../x", replaced("app/Vortaline.jar", "app/../x"), manifest_result::caminho},
      {"app/a./b", replaced("app/Vortaline.jar", "app/a./b"), manifest_result::caminho},
      {"app/con.txt", replaced("app/Vortaline.jar", "app/con.txt"), manifest_result::caminho},
      {"App/x", replaced("app/Vortaline.jar", "App/x"), manifest_result::caminho},
      {"drivers/x/COM1", replaced("drivers/x64/leitor.sys", "drivers/x/COM1"), manifest_result::caminho},
      {"app/com0", replaced("app/Vortaline.jar", "app/com0"), manifest_result::ok},
      {"names that differ only in case",
       header_lines + hash_a + " 1 app/lib/A.JAR\n" + hash_a + " 1 app/Lib/a.jar\n", manifest_result::repetido},
      {"4,096 entries", with_entries(4096), manifest_result::ok},
      {"4,097 entries", with_entries(4097), manifest_result::demais},
      {"bad line after 4,097 entries", with_entries(4097, "x\n"), manifest_result::linha_arquivo},
      {"4,097th entry repeats the first", with_entries(4096, hash_a + " 1 app/F0\n"), manifest_result::repetido},
      {"4,098th entry repeats: not compared", with_entries(4097, hash_a + " 1 app/F0\n"), manifest_result::demais},
  };
  for (const auto& r : rows) {
    parsed p = parse(r.text);
    // Comparing names instead of numbers makes a failure show which two results differ.
    EXPECT_STREQ(manifest_error_name(p.result), manifest_error_name(r.expected)) << r.what;
    if (p.result != manifest_result::ok) {
      // A refused manifest must not leave a count behind, or a caller could go on to use entries
      // from it.
      EXPECT_EQ(p.header.entry_count, 0u) << r.what << ": header left zeroed";
    }
  }
}

TEST(ParseManifest, StoresNoMoreEntriesThanTheRoomGiven) {
  manifest_header header;
  // With room for one entry, app/A is counted but neither stored nor compared with app/a, which
  // would otherwise be a duplicate. The header then says 2 while one entry exists, so a caller
  // that gives less room must not index its storage by entry_count alone.
  std::vector<manifest_entry> room(1);
  std::string text = header_lines + hash_a + " 1 app/a\n" + hash_a + " 1 app/A\n";
  EXPECT_EQ(parse_manifest(text, header, room), manifest_result::ok) << "the second is not compared";
  EXPECT_EQ(header.entry_count, 2u);
  EXPECT_EQ(room[0].path, "app/a");
}

TEST(ManifestErrorName, NamesFromItsOwnTable) {
  EXPECT_STREQ(manifest_error_name(0), "OK");
  EXPECT_STREQ(manifest_error_name(-3), "SEM_LF_FINAL");
  EXPECT_STREQ(manifest_error_name(-4), "CABECALHO");
  // The errors are negative and -18 is the last with a name. The numbers just past either end, -19
  // and 1, must get the fallback name and not read outside the table.
  EXPECT_STREQ(manifest_error_name(-18), "DEMAIS");
  EXPECT_STREQ(manifest_error_name(-19), "DESCONHECIDO");
  EXPECT_STREQ(manifest_error_name(1), "DESCONHECIDO");
}

}  // namespace
}  // namespace vortaline::updater
