// The converter's command table: which row a command line selects, the time limit it runs
// under, and the usage text made from the rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/dispatch.h"

namespace vortaline::media {
namespace {

int extra_handler(job_control&, const midia_arguments&) { return 0; }
// This row is handed to match_command and named_command beside the built-in ones. It needs one
// argument and has a limit of 7 s, a value no built-in case below expects, so a 7 can only have
// come from here.
const command_row extra_rows[] = {
    {VORTALINE_OS_TEXT("--extra"), 1, nullptr, 7, extra_handler},
};

struct dispatch_case {
  std::vector<std::string> args;
  const char* row;  // the command of the selected row; nullptr: usage error
  std::int32_t limit_s;
};

TEST(MidiaDispatch, CommandLinesSelectRowsAndLimits) {
  // The rows sit on the edges of the rules: --info takes exactly one argument while --sondar
  // tolerates more, and 50 is the lowest --kbps-video accepted, 49 being a usage error. --prazo 5
  // replaces the 60 s of --imagem, but --prazo 0 leaves the 60 s of --info as it was.
  const dispatch_case cases[] = {
      {{"--sondar"}, "--sondar", 40},
      {{"--sondar", "a", "b", "c"}, "--sondar", 40},
      {{"--versao", "a"}, "--versao", 0},
      {{"--info", "a"}, "--info", 60},
      {{"--info"}, nullptr, 60},
      {{"--info", "a", "b"}, nullptr, 60},
      {{"--duracao", "a"}, "--duracao", 60},
      {{"--video", "a", "b", "--kbps-video", "50"}, "--video", 21600},
      {{"--video", "a", "b", "--kbps-video", "49"}, nullptr, 21600},
      {{"--video", "a", "b"}, nullptr, 21600},
      {{"--aac", "a", "b", "--kbps", "96"}, "--aac", 21600},
      {{"--aac", "a", "b"}, nullptr, 21600},
      {{"--decodificar-audio", "a", "b", "--canais", "2", "--taxa", "48000"}, "--decodificar-audio", 21600},
      {{"--decodificar-audio", "a", "b", "--canais", "2"}, nullptr, 21600},
      {{"--decodificar-audio", "a", "b", "--taxa", "48000"}, nullptr, 21600},
      {{"--miniaturas", "a", "--quantas", "1"}, "--miniaturas", 900},
      {{"--miniaturas", "a"}, nullptr, 900},
      {{"--quadros", "a"}, "--quadros", 21600},
      {{"--imagem-info", "a"}, "--imagem-info", 60},
      {{"--imagem", "a", "b"}, "--imagem", 60},
      {{"--imagem", "a", "b", "--prazo", "5"}, "--imagem", 5},
      {{"--info", "a", "--prazo", "0"}, "--info", 60},
      {{"--proteger"}, "--proteger", 0},
      {{"--desproteger"}, "--desproteger", 0},
      {{"--proteger", "a"}, nullptr, 0},
      {{"--versão"}, nullptr, 60},
      {{"--Info", "a"}, nullptr, 60},
      {{"--extra", "a"}, "--extra", 7},
      {{"--extra"}, nullptr, 7},
  };
  for (const auto& c : cases) {
    std::vector<os_string> args(c.args.begin(), c.args.end());
    midia_arguments parsed;
    // Parsing must succeed even for the cases that end as usage errors. A missing argument, a
    // bitrate that is too low or an unknown command is found by match_command, which then returns
    // null.
    ASSERT_TRUE(parse_midia_arguments(args, parsed).ok) << c.args[0];
    const command_row* row = match_command(parsed, extra_rows);
    if (c.row) {
      ASSERT_NE(row, nullptr) << c.args[0];
      EXPECT_EQ(os_string(row->command), c.row);
    } else {
      EXPECT_EQ(row, nullptr) << c.args[0] << " with " << c.args.size() - 1 << " more arguments";
    }
    // A refused command line still gets the limit of the command it names: --extra without its
    // argument selects no row, yet named_command finds the row and gives 7. For an unknown name
    // such as --Info both lookups give null, and time_limit_s falls back to 60.
    const command_row* limit_row = row ? row : named_command(parsed.command, extra_rows);
    EXPECT_EQ(time_limit_s(parsed, limit_row), c.limit_s) << c.args[0];
  }
}

TEST(MidiaDispatch, RowsSayStreamFrameWindowPlatformAndImmediacy) {
  // The expected flags are worked out from the name, so a row added to the table is held to the
  // defaults until it is listed here: not on standard error, no frame window, not immediate, and
  // needing the media platform.
  for (const command_row* row : midia_commands()) {
    os_string name = row->command;
    bool streams_pictures = name == "--miniaturas" || name == "--quadros";
    EXPECT_EQ(row->stream == protocol_stream::standard_error, streams_pictures) << name;
    EXPECT_EQ(row->frame_window, name == "--quadros") << name;
    bool immediate = name == "--versao" || name == "--proteger" || name == "--desproteger";
    EXPECT_EQ(row->immediate, immediate) << name;
    bool own_start = immediate || name == "--sondar" || name == "--imagem-info" || name == "--imagem";
    EXPECT_EQ(row->needs_media_platform, !own_start) << name;
    // Comparing addresses also catches two rows with the same command, since the lookup can return
    // just one of them.
    EXPECT_EQ(named_command(name), row);
  }
  EXPECT_EQ(named_command("--nada"), nullptr);
}

TEST(MidiaDispatch, UsageTextIsMadeFromTheRows) {
  // The literals join into one string, so the space that ends a piece is part of the expected
  // text. A change to the order or wording of the rows' usage must be repeated here.
  EXPECT_STREQ(usage_text(),
               "uso: vortaline-mídia --sondar | --versão | --info <arq> | --duração <arq> | --video <entrada> <saida> "
               "--lado N --kbps-video N --kbps-audio N [--hardware] | --aac <entrada.wav> <saida.m4a> --kbps N | "
               "--decodificar-audio <entrada> <saida.wav> --canais N --taxa N | --imagem-info <arq> | "
               "--miniaturas <arq> --quantas N --altura N | --quadros <arq> --inicio-ms N --largura N | "
               "--imagem <entrada> <saida.png> [--quadro N] [--maior-lado N] | --proteger | --desproteger "
               "(entrada padrão)  (opções: --prazo S, --cancelar-por-stdin)");
}

}  // namespace
}  // namespace vortaline::media
