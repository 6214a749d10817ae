/*
 * Checks the text form of the update journal in both directions, and which journal states hold
 * back a start. A journal is a state line, one line per file operation, and a seal carrying the
 * entry count and a SHA-256 of all the text above it. Most tests write the lines by hand, seal
 * them with journal_seal and pass them to parse_journal; others give entries to encode_journal and
 * look at the bytes or the 0 it returns. The seal has to be computed last, over the finished text,
 * because a later change to a line breaks the digest. state_blocks_start then turns a parsed state
 * into the launch decision.
 */
#include "updater/journal.h"

#include <gtest/gtest.h>

#include "common/sha256.h"

#include <string>
#include <vector>

namespace vortaline::updater {
namespace {

// Sixty-four lowercase hex digits, the length of a SHA-256. parse_journal sees only the text and
// no files, so a digest of the right form is enough for it.
const std::string hash_a(64, 'a');
const std::string hash_0 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A journal of these lines, sealed.
std::string journal(const std::string& state_line, const std::vector<std::string>& lines) {
  std::string text = state_line + "\n";
  for (const std::string& line : lines) text += line + "\n";
  // The seal covers the line feeds as well, so it is taken once all lines are in place.
  return text + journal_seal(text);
}

TEST(Journal, StateLineNamesOneOfSixStatesExactly) {
  struct row {
    std::string bytes;
    journal_state expected;
  };
  // The name has to match byte for byte up to the line feed: another letter case, an extra space
  // or a carriage return before it gives unreadable.
  const row rows[] = {
      {"ESTADO PREPARADO\n", journal_state::preparado},
      {"ESTADO COMPROMETIDO\n", journal_state::comprometido},
      {"ESTADO APLICADO\nsubstituir broken", journal_state::aplicado},  // only the first line counts
      {"ESTADO CONCLUIDO\n", journal_state::concluido},
      {"ESTADO REVERTIDO\n", journal_state::revertido},
      {"ESTADO REVERTENDO\n", journal_state::revertendo},
      {"ESTADO aplicado\n", journal_state::unreadable},
      {"ESTADO \n", journal_state::unreadable},
      {"ESTADO APLICADO", journal_state::unreadable},  // no LF
      {"ESTADO APLICADO \n", journal_state::unreadable},
      {"ESTADO  APLICADO\n", journal_state::unreadable},
      {"ESTADO APLICADO\r\n", journal_state::unreadable},
      {"", journal_state::unreadable},
  };
  for (const row& r : rows) EXPECT_EQ(parse_state_line(r.bytes.data(), r.bytes.size()), r.expected) << r.bytes;
}

TEST(Journal, ParsesEntriesInFileOrder) {
  std::string text = journal("ESTADO COMPROMETIDO", {"substituir app/Vortaline.jar " + hash_0,
                                                     "adicionar drivers/x/novo.dll " + hash_a,
                                                     "remover app/velho.txt -"});
  // Starts as a different state from the one in the text, so the check below proves that parsing
  // wrote it.
  journal_state state = journal_state::preparado;
  std::vector<journal_entry> entries;
  ASSERT_TRUE(parse_journal(text, journal_entry_capacity, state, entries));
  EXPECT_EQ(state, journal_state::comprometido);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].operation, journal_operation::substituir);
  EXPECT_EQ(entries[0].path, "app/Vortaline.jar");
  EXPECT_EQ(entries[0].hash, hash_0);
  EXPECT_EQ(entries[1].operation, journal_operation::adicionar);
  EXPECT_EQ(entries[2].operation, journal_operation::remover);
  // The dash that stands in a removal's line for the missing digest becomes an empty hash, and
  // encoding turns it back into a dash.
  EXPECT_TRUE(entries[2].hash.empty());

  // Encoding the parsed journal gives back the same bytes.
  std::vector<char> buffer(journal_encoding_capacity(entries));
  std::size_t n = encode_journal(state, entries, buffer.data(), buffer.size());
  // The buffer is sized before the real length is known, so only the n bytes reported as written
  // are compared. They include the seal, which the encoder adds itself.
  EXPECT_EQ(std::string(buffer.data(), n), text);
}

TEST(Journal, AnyDamagedLineMakesTheWholeJournalUnreadable) {
  // Rows made with journal() are sealed over their own damaged text, so the digest agrees and the
  // refusal must come from the line itself. In the last row the two names differ only in letter
  // case and have another entry between them, so comparing neighbours would not find them.
  const std::vector<std::string> damaged = {
      journal("ESTADO APLICADO", {"substituir app/a.jar " + hash_a + " x"}),  // a third space
      journal("ESTADO APLICADO", {"substituir app/a.jar " + hash_a, ""}),     // an empty line
      journal("ESTADO APLICADO", {"substituir app/a.jar " + std::string(63, 'a') + "A"}),
      journal("ESTADO APLICADO", {"substituir app/a.jar " + std::string(63, 'a')}),
      journal("ESTADO APLICADO", {"remover app/a.jar " + hash_a}),
      journal("ESTADO APLICADO", {"adicionar app/a.jar -"}),
      journal("ESTADO APLICADO", {"mover app/a.jar -"}),
      journal("ESTADO APLICADO", {"remover lib/a.jar -"}),     // only app and drivers
      journal("ESTADO APLICADO", {"remover app/../a.jar -"}),
      journal("ESTADO APLICADO", {"remover app/nul.txt -"}),   // a device name
      journal("ESTADO APLICADO", {"remover app -"}),
      journal("ESTADO APLICADO", {"remover app/a. -"}),
      journal("ESTADO APLICADO", {"remover app//a -"}),
      journal("ESTADO APLICADO", {"remover app/a.jar -\r"}),
      "ESTADO APLICADO\nremover app/a.jar -",                  // no final LF
      std::string("ESTADO APLICADO\nremover app/\xc3\xa1.jar -\n") + journal_seal("ESTADO APLICADO\nremover app/\xc3\xa1.jar -\n"),
      journal("ESTADO aplicado", {}),
      "",
      // One file for Windows, named twice.
      journal("ESTADO APLICADO", {"remover app/lib/a.jar -", "remover drivers/b -", "remover app/LIB/A.jar -"}),
  };
  for (const std::string& text : damaged) {
    journal_state state = journal_state::preparado;
    std::vector<journal_entry> entries;
    EXPECT_FALSE(parse_journal(text, journal_entry_capacity, state, entries)) << text;
  }
  journal_state state = journal_state::preparado;
  std::vector<journal_entry> entries;
  // The counterpart of the refusals: com0 is an ordinary name although nul.txt is refused, and
  // deep folders, underscores, hyphens and inner dots are allowed.
  EXPECT_TRUE(parse_journal(journal("ESTADO APLICADO", {"remover app/com0 -", "remover drivers/a/b/c_d-e.f -"}),
                            journal_entry_capacity, state, entries));
}

TEST(Journal, HoldsAtMost4097Entries) {
  std::string text = "ESTADO PREPARADO\n";
  // The entries run from f0 to f4096. The text is kept without its seal so that another line can
  // still be added.
  for (int k = 0; k < 4097; ++k) text += "remover app/f" + std::to_string(k) + " -\n";
  journal_state state = journal_state::preparado;
  std::vector<journal_entry> entries;
  EXPECT_TRUE(parse_journal(text + journal_seal(text), journal_entry_capacity, state, entries));
  EXPECT_EQ(entries.size(), 4097u);
  // The seal is made again for 4098 entries, so count and digest both agree and only the capacity
  // is left to refuse the journal.
  text += "remover app/one-more -\n";
  EXPECT_FALSE(parse_journal(text + journal_seal(text), journal_entry_capacity, state, entries));
}

TEST(Journal, TheSealNamesTheEntryCountAndTheDigestOfEverythingAboveIt) {
  // Two entries, hence the 2 in the seal; the state line is not counted.
  const std::string body = "ESTADO COMPROMETIDO\nsubstituir app/Vortaline.jar " + hash_0 + "\nremover app/velho.txt -\n";
  // The digest is SHA-256 itself, not a private checksum: a reader of the format can verify it.
  EXPECT_EQ(journal_seal("ESTADO PREPARADO\n"), "FIM 0 4c2c30a8477e287b4149dd9b8800b34af82903049a3d0bf9f3f2c0ac2b21426a\n");
  EXPECT_EQ(journal_seal(body), "FIM 2 " + sha256_hex(body) + "\n");
  journal_state state = journal_state::none;
  std::vector<journal_entry> entries;
  EXPECT_TRUE(parse_journal(body + journal_seal(body), journal_entry_capacity, state, entries));
  EXPECT_EQ(entries.size(), 2u);
  const std::string digest = sha256_hex(body);
  // Count and digest are checked separately: the row with FIM 3 has the right digest, and the row
  // with 64 letters a has the right count. The seal must also be the last line, in its one exact
  // spelling, so 02, a blank at the end or fim is refused. A second seal does not help, even
  // though it correctly covers everything before it.
  const std::string refused[] = {
      body,                                                     // no seal: cut before it
      "ESTADO COMPROMETIDO\nsubstituir app/Vortaline.jar " + hash_0 + "\n" + journal_seal(body),  // a line lost
      body + "FIM 3 " + digest + "\n",                           // a count that differs
      body + "FIM 02 " + digest + "\n",
      body + "FIM 2 " + std::string(64, 'a') + "\n",               // a digest that differs
      body + "FIM 2 " + digest + " \n",
      body + "fim 2 " + digest + "\n",
      body + journal_seal(body) + "remover app/x -\n",            // a line after the seal
      body + journal_seal(body) + journal_seal(body + journal_seal(body)),  // sealed twice
      journal_seal(""),
  };
  for (const std::string& text : refused) {
    EXPECT_FALSE(parse_journal(text, journal_entry_capacity, state, entries)) << text;
    // The refusal replaces the comprometido left by the good parse above, although these state
    // lines read well on their own. A caller that looks at the state alone therefore still sees
    // unreadable.
    EXPECT_EQ(state, journal_state::unreadable);
  }
}

TEST(Journal, EncodingRefusesWhatParsingWouldRefuse) {
  const journal_entry good{journal_operation::substituir, "app/a.jar", hash_a};
  // Each entry departs from an accepted form in one point: a removal with a digest, an addition
  // without one, a digest of 63 digits, a folder other than app or drivers, and an operation
  // number that is refused.
  const journal_entry bad[] = {
      {journal_operation::remover, "app/a.jar", hash_a},
      {journal_operation::adicionar, "app/a.jar", ""},
      {journal_operation::substituir, "app/a.jar", std::string_view(hash_a).substr(1)},
      {journal_operation::substituir, "bin/a.jar", hash_a},
      {static_cast<journal_operation>(3), "app/a.jar", hash_a},
  };
  // Large enough for the cases below that are not about size, so their 0 comes from the content.
  // The good journal takes 173 bytes and the twins would take 259.
  char buffer[512];
  EXPECT_GT(encode_journal(journal_state::aplicado, {&good, 1}, buffer, sizeof buffer), 0u);
  for (const journal_entry& e : bad) EXPECT_EQ(encode_journal(journal_state::aplicado, {&e, 1}, buffer, sizeof buffer), 0u);
  // Each twin is valid alone; together they name one file for Windows, as in the parsing test.
  const journal_entry twins[] = {good, {journal_operation::substituir, "app/A.jar", hash_a}};
  EXPECT_EQ(encode_journal(journal_state::aplicado, twins, buffer, sizeof buffer), 0u);
  EXPECT_EQ(encode_journal(static_cast<journal_state>(6), {&good, 1}, buffer, sizeof buffer), 0u);
  // A state line can name six states and none is not among them, so there is nothing to write even
  // without entries.
  EXPECT_EQ(encode_journal(journal_state::none, {}, buffer, sizeof buffer), 0u);
  EXPECT_EQ(encode_journal(journal_state::aplicado, {&good, 1}, buffer, 0), 0u);
  // The first part is 37 bytes, the digest with its line feed 65, and the seal 6 + 64 + 1 = 71,
  // together 173. A buffer of exactly 173 is enough, as no room is needed for a final null; with
  // 172 the result is 0, not a shortened journal.
  const std::size_t exact = std::string("ESTADO APLICADO\nsubstituir app/a.jar ").size() + 65 + 71;  // and "FIM 1 ", digest, LF
  EXPECT_EQ(encode_journal(journal_state::aplicado, {&good, 1}, buffer, exact), exact);
  EXPECT_EQ(encode_journal(journal_state::aplicado, {&good, 1}, buffer, exact - 1), 0u);
}

TEST(Journal, OnlyAHalfDoneOrUnreadableJournalBlocksTheStart) {
  // In these two states files may be partly swapped or partly moved back, so the installation may
  // be a mix of versions.
  EXPECT_EQ(state_blocks_start(journal_state::comprometido), gate_decision::interrupted);
  EXPECT_EQ(state_blocks_start(journal_state::revertendo), gate_decision::interrupted);
  EXPECT_EQ(state_blocks_start(journal_state::unreadable), gate_decision::unreadable);
  // Numbers outside the known states, above or below, fall on the blocking side, so a state the
  // gate does not know cannot open the start.
  EXPECT_EQ(state_blocks_start(static_cast<journal_state>(6)), gate_decision::unreadable);
  EXPECT_EQ(state_blocks_start(static_cast<journal_state>(-3)), gate_decision::unreadable);
  // With these states the start goes ahead, including when there is no journal state at all.
  for (journal_state s : {journal_state::none, journal_state::preparado, journal_state::aplicado,
                          journal_state::concluido, journal_state::revertido}) {
    EXPECT_EQ(state_blocks_start(s), gate_decision::open) << static_cast<int>(s);
  }
}

}  // namespace
}  // namespace vortaline::updater
