// The converter's error model: first error wins, Windows texts, the one-line form.
#include "media/errors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vortaline::media {
namespace {

// The string is built from the length format_error_line returns, not up to a terminator, so a
// wrong count shows in the comparison.
std::string line_of(const error_record& r) {
  char buffer[2048];
  std::size_t n = format_error_line(r, buffer, sizeof buffer);
  return std::string(buffer, n);
}

class ErrorModel : public ::testing::Test {
 protected:
  // A recorded error stays until it is cleared and keeps later ones out, so the state is reset on
  // both sides of a test; otherwise one test's error would win in the next.
  void SetUp() override { reset_error_state_for_tests(); }
  void TearDown() override { reset_error_state_for_tests(); }
};

TEST_F(ErrorModel, FirstErrorOfTheRunWins) {
  EXPECT_EQ(record_error(err_entrada_ilegivel, 0x80070002, "não abriu «%s»", "a.mp4"), err_entrada_ilegivel);
  // The return value is the code that stands, not the one passed in: the second call gets the
  // first error's code back.
  EXPECT_EQ(record_error(err_saida_nao_gravou, 0, "depois"), err_entrada_ilegivel);
  error_record r = current_error();
  EXPECT_EQ(r.code, err_entrada_ilegivel);
  EXPECT_EQ(line_of(r), "erro ENTRADA_ILEGIVEL 0x80070002 não abriu «a.mp4» (arquivo não encontrado)");
  clear_pending_error();
  EXPECT_EQ(record_error(err_cofre, 0, "de novo"), err_cofre) << "a cleared error lets the next one in";
}

TEST_F(ErrorModel, NamesAndTexts) {
  EXPECT_STREQ(error_name(err_saida_nao_gravou), "SAIDA_NAO_GRAVOU");
  EXPECT_STREQ(error_name(err_sem_decodificador_imagem), "SEM_DECODIFICADOR_IMAGEM");
  EXPECT_STREQ(error_name(1), "INTERNO");
  EXPECT_STREQ(error_name(99), "INTERNO");
  EXPECT_STREQ(windows_error_text(0xC00D3E8C), "arquivo em formato inválido");
  EXPECT_EQ(windows_error_text(0x80004005), nullptr);
  // A plain Win32 code goes into the low word under 0x8007, so 32 (0x20) becomes 0x80070020. A
  // value that is already an HRESULT passes unchanged.
  EXPECT_EQ(hresult_from_win32(32), 0x80070020u);
  EXPECT_EQ(hresult_from_win32(0x80004005), 0x80004005u);
}

TEST_F(ErrorModel, LineBreaksBecomeSpacesAndTheHresultIsEightDigits) {
  error_record r;
  format_error_record(r, err_interno, 0x5, "um\ndois\r\ntrês");
  // Each break character becomes its own space, so "\r\n" leaves two spaces before the last word.
  EXPECT_EQ(line_of(r), "erro INTERNO 0x00000005 um dois  três");
}

TEST_F(ErrorModel, LongMessagesAreCutAndTheTextOnlyAppendedWhenItFits) {
  std::string long_text(1000, 'a');
  record_error(err_interno, 0x80070020, "%s", long_text.c_str());
  error_record r = current_error();
  EXPECT_EQ(std::strlen(r.message), 699u);
  EXPECT_EQ(std::string(r.message), std::string(699, 'a')) << "no room for the Windows text";

  // 699 bytes hold message + text + 8; one byte more and the text is left out.
  const char* text = windows_error_text(0x80070020);
  // The sharing-violation text is 39 bytes long, so room is 699 - 8 - 39 = 652: a message of 652
  // bytes still gets the text, one of 653 stays as it was.
  std::size_t room = 699 - 8 - std::strlen(text);
  error_record fits;
  format_error_record(fits, err_interno, 0x80070020, std::string(room, 'b').c_str());
  EXPECT_NE(std::string(fits.message).find("(o arquivo esta aberto em outro programa)"), std::string::npos);
  error_record too_long;
  format_error_record(too_long, err_interno, 0x80070020, std::string(room + 1, 'b').c_str());
  EXPECT_EQ(std::string(too_long.message), std::string(room + 1, 'b'));
}

}  // namespace
}  // namespace vortaline::media
