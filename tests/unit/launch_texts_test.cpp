/*
 * Checks the Portuguese messages that the launcher shows, word for word, including the numbers
 * placed in them. Several functions choose between wordings according to a file count or a flag,
 * and the tests call them on both sides of that choice. The texts are built in UTF-16 and mostly
 * compared as UTF-8. The last test covers what happens when inserted text is longer than a message
 * can hold.
 */
#include "launcher/launch_texts.h"

#include <gtest/gtest.h>

#include "common/text.h"

namespace vortaline::launcher {
namespace {

// Narrow strings let the expected texts be written as ordinary literals, which must be UTF-8 for
// the accented letters to match.
std::string utf8(const std::u16string& text) { return utf16_to_utf8(text); }

TEST(LaunchTexts, FormatsEveryMessage) {
  EXPECT_EQ(utf8(coordination_failed_text(5)), "O Vortaline não conseguiu coordenar a abertura (erro 5).");
  // 4294967295 is the largest 32-bit value; formatting it as signed would print -1.
  EXPECT_EQ(utf8(wait_failed_text(4294967295u)), "O Vortaline não conseguiu esperar a outra abertura (erro 4294967295).");
  // The flag adds the closing sentence about the remaining files; with false in the next call, the
  // text ends after the limit.
  EXPECT_EQ(utf8(files_left_out_text(5, true)),
            "5 arquivo(s) não foram entregues ao Vortaline: o nome tem caracteres que não podem ser transmitidos, "
            "ou passou do limite de 1000 por vez.\n\nOs demais foram abertos na janela do Vortaline.");
  EXPECT_EQ(utf8(files_left_out_text(2, false)),
            "2 arquivo(s) não foram entregues ao Vortaline: o nome tem caracteres que não podem ser transmitidos, "
            "ou passou do limite de 1000 por vez.");
  // A count of zero selects a wording without a number, since there are no files to mention; a
  // positive count changes the advice as well.
  EXPECT_EQ(utf8(not_answering_text(0)),
            "O Vortaline já está aberto, mas não respondeu.\n\nUse a janela do Vortaline que já está aberta.");
  EXPECT_EQ(utf8(not_answering_text(3)),
            "O Vortaline já está aberto, mas não recebeu 3 arquivo(s).\n\nAbra-os pela janela do Vortaline.");
  EXPECT_EQ(utf8(closing_text(0)), "O Vortaline está fechando ou reabrindo.\n\nQuando ele terminar, abra-o de novo.");
  EXPECT_EQ(utf8(closing_text(7)),
            "O Vortaline está fechando ou reabrindo e não recebeu 7 arquivo(s).\n\nQuando ele terminar, abra-os de novo.");
  EXPECT_EQ(utf8(java_not_started_text(2, u"O sistema não pode encontrar o arquivo especificado.")),
            "O Windows não iniciou o Java do Vortaline (erro 2).\n\nO sistema não pode encontrar o arquivo especificado.");
  EXPECT_EQ(utf8(slow_start_text(1)),
            "O Vortaline demorou para abrir e não recebeu 1 arquivo(s).\n\nQuando a janela aparecer, abra-os por ela.");
}

TEST(LaunchTexts, ExitCodesInDecimalOrAsExceptionStatus) {
  EXPECT_EQ(exit_code_text(1), u"1");
  // The largest value below 0xC0000000, where Windows error statuses such as an access violation
  // begin, is still written in decimal. The two codes after it are in that range and come out as
  // eight hex digits.
  EXPECT_EQ(exit_code_text(0xBFFFFFFFu), u"3221225471");
  EXPECT_EQ(exit_code_text(0xC0000005u), u"0xC0000005");
  EXPECT_EQ(exit_code_text(0xC00000FDu), u"0xC00000FD");
  EXPECT_EQ(utf8(crash_text(1, u"linha 1\nlinha 2")),
            "O Vortaline fechou inesperadamente (código 1).\n\nÚltimas linhas do registro:\nlinha 1\nlinha 2\n\n"
            "Abrir o registro completo?");
}

TEST(LaunchTexts, LongTextsAreCutToTheirBuffers) {
  std::u16string long_system_text(2000, u'x');
  std::u16string text = java_not_started_text(5, long_system_text);
  EXPECT_EQ(text.size(), 1023u) << "1,024 units with the NUL";
  // The cut takes away the end of the inserted system text, so the opening sentence with the error
  // number survives.
  EXPECT_TRUE(text.starts_with(u"O Windows não iniciou o Java do Vortaline (erro 5).\n\nxxx"));

  std::u16string tail(2400, u'y');  // the crash buffer grows with the tail
  // The tail alone is longer than the 1023 units allowed above, yet both it and the question after
  // it must arrive whole, because the question is what the user answers.
  std::u16string crash = crash_text(0xC0000005u, tail);
  EXPECT_TRUE(crash.ends_with(u"\n\nAbrir o registro completo?"));
  EXPECT_NE(crash.find(tail), std::u16string::npos);
}

}  // namespace
}  // namespace vortaline::launcher
