#include "updater/journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vortaline::updater {
namespace {

const std::string hash_a(64, 'a');
const std::string hash_0 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

std::string journal(const std::string& state_line, const std::vector<std::string>& lines) {
  std::string text = state_line + "\n";
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(Journal, StateLineNamesOneOfSixStatesExactly) {
  struct row {
    std::string bytes;
    int expected;
  };
  const row rows[] = {
      {"ESTADO PREPARADO\n", state_preparado},
      {"ESTADO COMPROMETIDO\n", state_comprometido},
      {"ESTADO APLICADO\nsubstituir broken", state_aplicado},  // only the first line counts
      {"ESTADO CONCLUIDO\n", state_concluido},
      {"ESTADO REVERTIDO\n", state_revertido},
      {"ESTADO REVERTENDO\n", state_revertendo},
      {"ESTADO aplicado\n", state_unreadable},
      {"ESTADO \n", state_unreadable},
      {"ESTADO APLICADO", state_unreadable},  // no LF
      {"ESTADO APLICADO \n", state_unreadable},
      {"ESTADO  APLICADO\n", state_unreadable},
      {"ESTADO APLICADO\r\n", state_unreadable},
      {"", state_unreadable},
  };
  for (const row& r : rows) EXPECT_EQ(parse_state_line(r.bytes.data(), r.bytes.size()), r.expected) << r.bytes;
}

TEST(Journal, ParsesEntriesInFileOrder) {
  std::string text = journal("ESTADO COMPROMETIDO", {"substituir app/Vortaline.jar " + hash_0,
                                                     "adicionar drivers/x/novo.dll " + hash_a,
                                                     "remover app/velho.txt -"});
  int state = 0;
  std::vector<journal_entry> entries;
  ASSERT_TRUE(parse_journal(text, journal_entry_capacity, state, entries));
  EXPECT_EQ(state, state_comprometido);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].operation, op_substituir);
  EXPECT_EQ(entries[0].path, "app/Vortaline.jar");
  EXPECT_EQ(entries[0].hash, hash_0);
  EXPECT_EQ(entries[1].operation, op_adicionar);
  EXPECT_EQ(entries[2].operation, op_remover);
  EXPECT_TRUE(entries[2].hash.empty());

  // Encoding the parsed journal gives back the same bytes.
  std::vector<char> buffer(journal_encoding_capacity(entries));
  std::size_t n = encode_journal(state, entries, buffer.data(), buffer.size());
  EXPECT_EQ(std::string(buffer.data(), n), text);
}

TEST(Journal, AnyDamagedLineMakesTheWholeJournalUnreadable) {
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
      std::string("ESTADO APLICADO\nremover app/\xc3\xa1.jar -\n"),
      journal("ESTADO aplicado", {}),
      "",
  };
  for (const std::string& text : damaged) {
    int state = 0;
    std::vector<journal_entry> entries;
    EXPECT_FALSE(parse_journal(text, journal_entry_capacity, state, entries)) << text;
  }
  int state = 0;
  std::vector<journal_entry> entries;
  EXPECT_TRUE(parse_journal(journal("ESTADO APLICADO", {"remover app/com0 -", "remover drivers/a/b/c_d-e.f -"}),
                            journal_entry_capacity, state, entries));
}

TEST(Journal, HoldsAtMost4097Entries) {
  std::string text = "ESTADO PREPARADO\n";
  for (int k = 0; k < 4097; ++k) text += "remover app/f" + std::to_string(k) + " -\n";
  int state = 0;
  std::vector<journal_entry> entries;
  EXPECT_TRUE(parse_journal(text, journal_entry_capacity, state, entries));
  EXPECT_EQ(entries.size(), 4097u);
  text += "remover app/one-more -\n";
  EXPECT_FALSE(parse_journal(text, journal_entry_capacity, state, entries));
}

TEST(Journal, EncodingRefusesWhatParsingWouldRefuse) {
  const journal_entry good{op_substituir, "app/a.jar", hash_a};
  const journal_entry bad[] = {
      {op_remover, "app/a.jar", hash_a},
      {op_adicionar, "app/a.jar", ""},
      {op_substituir, "app/a.jar", std::string_view(hash_a).substr(1)},
      {op_substituir, "bin/a.jar", hash_a},
      {3, "app/a.jar", hash_a},
  };
  char buffer[512];
  EXPECT_GT(encode_journal(state_aplicado, {&good, 1}, buffer, sizeof buffer), 0u);
  for (const journal_entry& e : bad) EXPECT_EQ(encode_journal(state_aplicado, {&e, 1}, buffer, sizeof buffer), 0u);
  EXPECT_EQ(encode_journal(6, {&good, 1}, buffer, sizeof buffer), 0u);
  EXPECT_EQ(encode_journal(state_none, {}, buffer, sizeof buffer), 0u);
  EXPECT_EQ(encode_journal(state_aplicado, {&good, 1}, buffer, 0), 0u);
  const std::size_t exact = std::string("ESTADO APLICADO\nsubstituir app/a.jar ").size() + 65;
  EXPECT_EQ(encode_journal(state_aplicado, {&good, 1}, buffer, exact), exact);
  EXPECT_EQ(encode_journal(state_aplicado, {&good, 1}, buffer, exact - 1), 0u);
}

TEST(Journal, OnlyAHalfDoneOrUnreadableJournalBlocksTheStart) {
  EXPECT_EQ(state_blocks_start(state_comprometido), 1);
  EXPECT_EQ(state_blocks_start(state_revertendo), 1);
  EXPECT_EQ(state_blocks_start(state_unreadable), 2);
  EXPECT_EQ(state_blocks_start(6), 2);
  EXPECT_EQ(state_blocks_start(-3), 2);
  for (int s : {state_none, state_preparado, state_aplicado, state_concluido, state_revertido}) {
    EXPECT_EQ(state_blocks_start(s), 0) << s;
  }
}

}  // namespace
}  // namespace vortaline::updater
