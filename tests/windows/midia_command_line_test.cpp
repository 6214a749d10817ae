// vortaline-midia.exe's command line and protocol lines, run for real under Wine.
#include <gtest/gtest.h>

#include "midia_process_win.h"

namespace vortaline::testing {
namespace {

// Compared byte for byte with the program's output, final newline included, so a change to the
// usage text has to be made here too. The adjacent literals join with nothing between them, which
// is why the spaces sit at the ends of the pieces.
const std::string usage_line =
    "erro USO 0x00000000 uso: vortaline-mídia --sondar | --versão | --info <arq> | --duração <arq> | --video "
    "<entrada> <saida> --lado N --kbps-video N --kbps-audio N [--hardware] | --aac <entrada.wav> <saida.m4a> --kbps "
    "N | --decodificar-audio <entrada> <saida.wav> --canais N --taxa N | --imagem-info <arq> | --miniaturas <arq> "
    "--quantas N --altura N | --quadros <arq> --inicio-ms N --largura N | --imagem <entrada> <saida.png> [--quadro "
    "N] [--maior-lado N] | --proteger | --desproteger (entrada padrão)  (opções: --prazo S, --cancelar-por-stdin)\n";

TEST(MidiaCommandLine, UsageErrorsAndTheVersion) {
  struct row {
    std::vector<std::wstring> args;
    DWORD exit_code;
    std::string out;
  };
  // Two kinds of refusal, both with exit code 2: a bad argument is named in the message, while a
  // command that cannot run as given gets the whole usage line. The --prazo rows pin its limits:
  // 100000000 and +7 pass, while 100000001, -1 and a missing value are refused.
  const std::vector<row> rows = {
      {{}, 2, usage_line},
      {{L"--info", L"a.mp4", L"--prazo"}, 2, "erro USO 0x00000000 argumento inválido: --prazo\n"},
      {{L"--info", L"a.mp4", L"--prazo", L"-1"}, 2, "erro USO 0x00000000 argumento inválido: --prazo\n"},
      {{L"--info", L"a.mp4", L"--prazo", L"100000001"}, 2, "erro USO 0x00000000 argumento inválido: --prazo\n"},
      {{L"--info", L"--rápido", L"a.mp4"}, 2, "erro USO 0x00000000 argumento inválido: --rápido\n"},
      {{L"--info", L"1", L"2", L"3", L"4", L"quinto"}, 2, "erro USO 0x00000000 argumento inválido: quinto\n"},
      {{L"--versao", L"a", L"b", L"--prazo", L"+7"}, 0, "vortaline-midia 10.1.0.0\n"},
      {{L"--versao", L"--prazo", L"100000000"}, 0, "vortaline-midia 10.1.0.0\n"},
      {{L"--versão"}, 2, usage_line},
      {{L"--proteger", L"x"}, 2, usage_line},
      {{L"--video", L"a.mp4", L"b.mp4", L"--kbps-video", L"49"}, 2, usage_line},
  };
  for (const auto& r : rows) {
    std::string shown;
    // The expectations don't stop the loop, so the joined arguments tell which row failed.
    for (const auto& a : r.args) shown += narrow(a) + " ";
    midia_result p = run_midia(midia_exe(), r.args);
    EXPECT_EQ(p.exit_code, r.exit_code) << shown;
    EXPECT_EQ(p.out, r.out) << shown;
    EXPECT_EQ(p.err, "") << shown;
  }
}

// The reverse of the table above: here standard output must stay empty even on a usage error, and
// the single error line goes to standard error.
TEST(MidiaCommandLine, PictureStreamingCommandsWriteTextToStandardError) {
  for (const std::vector<std::wstring>& args :
       std::vector<std::vector<std::wstring>>{{L"--miniaturas"}, {L"--quadros", L"--x"}}) {
    midia_result p = run_midia(midia_exe(), args);
    EXPECT_EQ(p.exit_code, 2u);
    EXPECT_EQ(p.out, "");
    ASSERT_EQ(midia_lines(p.err).size(), 1u) << p.err;
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(p.err.rfind("erro USO 0x00000000 ", 0), 0u) << p.err;
  }
}

TEST(MidiaErrors, MessagesPrintOnOneLineAndLongOnesAreCut) {
  midia_result p = run_midia(midia_test_exe(), {L"--ensaio-erro", L"80070002", L"linha 1\nlinha 2\r\nfim"});
  EXPECT_EQ(p.exit_code, 12u);
  // Each line-break character becomes one space, so "\r\n" leaves two before "fim".
  EXPECT_EQ(p.out, "erro INTERNO 0x80070002 linha 1 linha 2  fim (arquivo não encontrado)\n");

  midia_result longer = run_midia(midia_test_exe(), {L"--ensaio-erro", L"0", L"0123456789", L"--quantas", L"100"});
  std::string expected = "erro INTERNO 0x00000000 ";
  for (int i = 0; i < 70; ++i) expected += "0123456789";
  // Seventy runs of ten digits less the last one leave 699 characters of message, ending in 8.
  expected.pop_back();
  EXPECT_EQ(longer.out, expected + "\n");
}

TEST(MidiaErrors, TheCrashFilterReportsAndCleansUp) {
  temp_folder dir(L"midia");
  midia_result p = run_midia(midia_test_exe(), {L"--ensaio-falha", dir / L"saida.png"});
  EXPECT_EQ(p.exit_code, 12u);
  EXPECT_EQ(p.out,
            "erro INTERNO 0x80004005 o Windows derrubou o conversor de mídia (falha interna de um componente)\n");
  // The partial file's name is the requested one with ".parcial" before the extension.
  EXPECT_FALSE(file_exists(dir / L"saida.parcial.png"));
}

}  // namespace
}  // namespace vortaline::testing
