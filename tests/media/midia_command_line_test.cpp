// vortaline-midia's command line, protocol lines and error lines, run as a process (on Linux and
// under Wine).
#include <gtest/gtest.h>

#include "midia_process.h"

namespace vortaline::media::testing {
namespace {

// Runs the converter with arguments it must refuse or answer at once, and compares the exit code
// and the text on each stream. The file names in the arguments are never created, so these answers
// have to come before an input is opened. Most commands speak on standard output, but the ones
// that stream pictures must keep it free and use standard error. The last two tests drive a second
// program, ensaio_program(), to reach the formatting of error messages and the crash handler
// directly.
const std::string usage_line =
    "erro USO 0x00000000 uso: vortaline-mídia --sondar | --versão | --info <arq> | --duração <arq> | --video "
    "<entrada> <saida> --lado N --kbps-video N --kbps-audio N [--hardware] | --aac <entrada.wav> <saida.m4a> --kbps "
    "N | --decodificar-audio <entrada> <saida.wav> --canais N --taxa N | --imagem-info <arq> | --miniaturas <arq> "
    "--quantas N --altura N | --quadros <arq> --inicio-ms N --largura N | --imagem <entrada> <saida.png> [--quadro "
    "N] [--maior-lado N] | --proteger | --desproteger (entrada padrão)  (opções: --prazo S, --cancelar-por-stdin)\n";

// An unknown or malformed option is named in the error, while a known command with missing or
// unsuitable values gets the whole usage text. The rows mark the limits of "--prazo": 100000000
// and "+7" are taken, -1 and 100000001 are not. Four words after "--info" fit and the fifth is the
// one reported. "--versao" ignores its extra words.
TEST(MidiaCommandLine, UsageErrorsAndTheVersion) {
  struct row {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
  };
  const std::vector<row> rows = {
      {{}, 2, usage_line},
      {{"--info", "a.mp4", "--prazo"}, 2, "erro USO 0x00000000 argumento inválido: --prazo\n"},
      {{"--info", "a.mp4", "--prazo", "-1"}, 2, "erro USO 0x00000000 argumento inválido: --prazo\n"},
      {{"--info", "a.mp4", "--prazo", "100000001"}, 2, "erro USO 0x00000000 argumento inválido: --prazo\n"},
      {{"--info", "a.mp4", "--rapido"}, 2, "erro USO 0x00000000 argumento inválido: --rapido\n"},
      {{"--info", "--rápido", "a.mp4"}, 2, "erro USO 0x00000000 argumento inválido: --rápido\n"},
      {{"--info", "1", "2", "3", "4", "quinto"}, 2, "erro USO 0x00000000 argumento inválido: quinto\n"},
      {{"--versao", "a", "b", "--prazo", "+7"}, 0, "vortaline-midia " VORTALINE_VERSION_TEXT "\n"},
      {{"--versao", "--prazo", "100000000"}, 0, "vortaline-midia " VORTALINE_VERSION_TEXT "\n"},
      {{"--versão"}, 2, usage_line},
      {{"--proteger", "x"}, 2, usage_line},
      {{"--desproteger", "x", "y"}, 2, usage_line},
      {{"--video", "a.mp4", "b.mp4", "--kbps-video", "49"}, 2, usage_line},
      {{"--aac", "a.wav", "b.m4a"}, 2, usage_line},
      {{"--duracao"}, 2, usage_line},
  };
  for (const auto& r : rows) {
    std::string shown;
    // The joined arguments label a failure, since the rows have no names; the label is empty for
    // the row without arguments.
    for (const auto& a : r.args) shown += a + " ";
    process_result p = run_process(midia_program(), r.args);
    EXPECT_EQ(p.exit_code, r.exit_code) << shown;
    EXPECT_EQ(p.out, r.out) << shown;
    EXPECT_EQ(p.err, "") << shown;
  }
}

TEST(MidiaCommandLine, PictureStreamingCommandsWriteTextToStandardError) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--miniaturas"}, {"--miniaturas", "v.mp4", "--quantas", "0"}, {"--quadros", "--x"}, {"--quadros"}}) {
    process_result p = run_process(midia_program(), args);
    EXPECT_EQ(p.exit_code, 2) << args[0];
    EXPECT_EQ(p.out, "") << "standard output carries only picture data";
    ASSERT_EQ(lines_of(p.err).size(), 1u) << p.err;
    // The cases mix bad options with missing or out-of-range values, whose messages differ, so
    // only the shared start is compared.
    EXPECT_EQ(p.err.rfind("erro USO 0x00000000 ", 0), 0u) << p.err;
  }
}

TEST(MidiaCommandLine, AClosedProtocolPipeOnlyLosesTheLines) {
  process_options o;
  o.close_stdout = true;
  // Losing the reader must not change the result: the usage error still ends with 2 and the
  // version with 0.
  EXPECT_EQ(run_process(midia_program(), {}, o).exit_code, 2);
  EXPECT_EQ(run_process(midia_program(), {"--versao"}, o).exit_code, 0);
}

TEST(MidiaErrors, MessagesPrintOnOneLineAndLongOnesAreCut) {
  process_result p = run_process(ensaio_program(), {"--ensaio-erro", "80070002", "linha 1\nlinha 2\r\nfim"});
  EXPECT_EQ(p.exit_code, 12);
  // Each line-break character becomes one space, so "\n" leaves one and "\r\n" leaves two before
  // "fim". The text in parentheses belongs to code 80070002; code 0 in the next run adds none.
  EXPECT_EQ(p.out, "erro INTERNO 0x80070002 linha 1 linha 2  fim (arquivo não encontrado)\n");

  process_result longer = run_process(ensaio_program(), {"--ensaio-erro", "0", "0123456789", "--quantas", "100"});
  std::string expected = "erro INTERNO 0x00000000 ";
  // The text asked for is 100 times 10 bytes. Seventy repeats make 700, and dropping the last
  // digit gives the 699 that are kept.
  for (int i = 0; i < 70; ++i) expected += "0123456789";
  expected.pop_back();  // 699 bytes of message
  EXPECT_EQ(longer.out, expected + "\n");
}

TEST(MidiaErrors, TheCrashFilterReportsAndCleansUp) {
  temp_dir dir;
  process_result p = run_process(ensaio_program(), {"--ensaio-falha", dir / "saida.png"});
  EXPECT_EQ(p.exit_code, 12);
  EXPECT_EQ(p.out, "erro INTERNO 0x80004005 " +
                       system_text("o Windows derrubou o conversor de mídia (falha interna de um componente)\n",
                                   "o conversor de mídia caiu (falha interna de um componente)\n"));
  EXPECT_TRUE(dir.names().empty()) << "the .parcial file is deleted";
}

}  // namespace
}  // namespace vortaline::media::testing
