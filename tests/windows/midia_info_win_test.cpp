// "--info" and "--duracao" of the real vortaline-midia.exe on Media Foundation under Wine, on
// the files this Wine reads: MP4 and Matroska with H.264 and AAC, M4A, MP3 and WAV.
//
// Where this Wine differs from Windows the expectations say so:
// - its source reader reports decoded types, so the codec names are those of the decoded
//   samples ("I420" for H.264, "PCMF" for AAC) where Windows gives "H264" and "AAC"; the names of
//   compressed subtypes are tested on a stand-in reader in the unit tests;
// - it reports no rotation attribute and no pixel aspect, so the portrait video's 90° comes from
//   the MP4 track matrix alone (as on Windows for a rotation the attribute lacks), and the
//   anamorphic case is tested on the Linux build;
// - a file that is no media at all fails with E_FAIL, which has no text of its own, where Windows
//   gives 0xC00D36C4 and its text.
#include <gtest/gtest.h>

#include <string>

#include "midia_process.h"

namespace vortaline::media::testing {
namespace {

// The media made at build time beside the programs.
std::string sample(const std::string& name) {
  const std::string& program = midia_program();
  return program.substr(0, program.find_last_of("\\/")) + "\\midia-amostras\\" + name;
}

std::string json_escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

TEST(MidiaInfo, FilesThisWineReads) {
  struct row {
    const char* file;
    const char* info;
    const char* duration;
  };
  const row rows[] = {
      {"av.mp4",
       "{\"legivel\":true,\"duracao\":2.000,\"largura\":320,\"altura\":180,\"fps\":30.000,\"video\":true,\"audio\":true,"
       "\"codecVideo\":\"I420\",\"codecAudio\":\"PCMF\",\"trilhasVideo\":1,\"trilhasAudio\":1,\"rotacao\":0,"
       "\"decodifica\":true,\"motivo\":\"\"}\n",
       "duracao 2.000\n"},
      {"retrato.mp4",
       "{\"legivel\":true,\"duracao\":2.000,\"largura\":180,\"altura\":320,\"fps\":30.000,\"video\":true,\"audio\":true,"
       "\"codecVideo\":\"I420\",\"codecAudio\":\"PCMF\",\"trilhasVideo\":1,\"trilhasAudio\":1,\"rotacao\":90,"
       "\"decodifica\":true,\"motivo\":\"\"}\n",
       "duracao 2.000\n"},
      {"so-audio.m4a",
       "{\"legivel\":true,\"duracao\":3.000,\"largura\":0,\"altura\":0,\"fps\":0.000,\"video\":false,\"audio\":true,"
       "\"codecVideo\":\"\",\"codecAudio\":\"PCMF\",\"trilhasVideo\":0,\"trilhasAudio\":1,\"rotacao\":0,"
       "\"decodifica\":true,\"motivo\":\"\"}\n",
       "duracao 3.000\n"},
      {"tom.mp3",
       "{\"legivel\":true,\"duracao\":3.030,\"largura\":0,\"altura\":0,\"fps\":0.000,\"video\":false,\"audio\":true,"
       "\"codecVideo\":\"\",\"codecAudio\":\"PCM\",\"trilhasVideo\":0,\"trilhasAudio\":1,\"rotacao\":0,"
       "\"decodifica\":true,\"motivo\":\"\"}\n",
       "duracao 3.030\n"},
      {"tom.wav",
       "{\"legivel\":true,\"duracao\":1.500,\"largura\":0,\"altura\":0,\"fps\":0.000,\"video\":false,\"audio\":true,"
       "\"codecVideo\":\"\",\"codecAudio\":\"PCM\",\"trilhasVideo\":0,\"trilhasAudio\":1,\"rotacao\":0,"
       "\"decodifica\":true,\"motivo\":\"\"}\n",
       "duracao 1.500\n"},
  };
  for (const row& r : rows) {
    process_result info = run_process(midia_program(), {"--info", sample(r.file)});
    EXPECT_EQ(info.exit_code, 0) << r.file;
    EXPECT_EQ(info.out, r.info) << r.file;
    process_result duration = run_process(midia_program(), {"--duracao", sample(r.file)});
    EXPECT_EQ(duration.exit_code, 0) << r.file;
    EXPECT_EQ(duration.out, r.duration) << r.file;
  }
}

TEST(MidiaInfo, TwoSoundTracksInMatroska) {
  process_result info = run_process(midia_program(), {"--info", sample("duas-linguas.mkv")});
  EXPECT_EQ(info.exit_code, 0);
  EXPECT_NE(info.out.find("\"largura\":320,\"altura\":240,\"fps\":25.000,\"video\":true,\"audio\":true"), std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("\"trilhasVideo\":1,\"trilhasAudio\":2,"), std::string::npos) << info.out;
}

TEST(MidiaInfo, UnreadableFilesNamedInUtf8) {
  temp_dir dir;
  const std::string odd = dir / "ação é vídeo 日本.mp4";
  ASSERT_TRUE(write_file(odd, "também não é um vídeo\n"));
  for (const std::string& file : {sample("texto.mp4"), sample("vazio.mp4"), odd}) {
    std::string reason = "este Windows não abriu «" + file + "» como vídeo";
    process_result info = run_process(midia_program(), {"--info", file});
    EXPECT_EQ(info.exit_code, 0) << file;
    EXPECT_EQ(info.out.rfind("{\"legivel\":false,\"motivo\":\"" + json_escaped(reason), 0), 0u) << info.out;
    process_result duration = run_process(midia_program(), {"--duracao", file});
    EXPECT_EQ(duration.exit_code, 7) << file;
    EXPECT_EQ(duration.out.rfind("erro ENTRADA_ILEGIVEL 0x", 0), 0u) << duration.out;
    EXPECT_NE(duration.out.find(reason), std::string::npos) << duration.out;
  }
  const std::string missing = dir / "não existe.mp4";
  std::string reason = "este Windows não abriu «" + missing + "» como vídeo (arquivo não encontrado)";
  process_result info = run_process(midia_program(), {"--info", missing});
  EXPECT_EQ(info.out, "{\"legivel\":false,\"motivo\":\"" + json_escaped(reason) + "\"}\n");
  process_result duration = run_process(midia_program(), {"--duracao", missing});
  EXPECT_EQ(duration.exit_code, 7);
  EXPECT_EQ(duration.out, "erro ENTRADA_ILEGIVEL 0x80070002 " + reason + "\n");
}

}  // namespace
}  // namespace vortaline::media::testing
