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

#include "common/text.h"
#include "midia_process_win.h"

namespace vortaline::testing {
namespace {

std::wstring sample(const wchar_t* name) { return bin_folder() + L"\\midia-info\\" + name; }

std::string utf8(const std::wstring& text) {
  return vortaline::utf16_to_utf8(std::u16string_view(as_u16(text.c_str()), text.size()));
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
    const wchar_t* file;
    const char* info;
    const char* duration;
  };
  const row rows[] = {
      {L"av.mp4",
       "{\"legivel\":true,\"duracao\":2.000,\"largura\":320,\"altura\":180,\"fps\":30.000,\"video\":true,\"audio\":true,"
       "\"codecVideo\":\"I420\",\"codecAudio\":\"PCMF\",\"trilhasVideo\":1,\"trilhasAudio\":1,\"rotacao\":0,"
       "\"decodifica\":true,\"motivo\":\"\"}\n",
       "duracao 2.000\n"},
      {L"retrato.mp4",
       "{\"legivel\":true,\"duracao\":2.000,\"largura\":180,\"altura\":320,\"fps\":30.000,\"video\":true,\"audio\":true,"
       "\"codecVideo\":\"I420\",\"codecAudio\":\"PCMF\",\"trilhasVideo\":1,\"trilhasAudio\":1,\"rotacao\":90,"
       "\"decodifica\":true,\"motivo\":\"\"}\n",
       "duracao 2.000\n"},
      {L"so-audio.m4a",
       "{\"legivel\":true,\"duracao\":3.000,\"largura\":0,\"altura\":0,\"fps\":0.000,\"video\":false,\"audio\":true,"
       "\"codecVideo\":\"\",\"codecAudio\":\"PCMF\",\"trilhasVideo\":0,\"trilhasAudio\":1,\"rotacao\":0,"
       "\"decodifica\":true,\"motivo\":\"\"}\n",
       "duracao 3.000\n"},
      {L"tom.mp3",
       "{\"legivel\":true,\"duracao\":3.030,\"largura\":0,\"altura\":0,\"fps\":0.000,\"video\":false,\"audio\":true,"
       "\"codecVideo\":\"\",\"codecAudio\":\"PCM\",\"trilhasVideo\":0,\"trilhasAudio\":1,\"rotacao\":0,"
       "\"decodifica\":true,\"motivo\":\"\"}\n",
       "duracao 3.030\n"},
      {L"tom.wav",
       "{\"legivel\":true,\"duracao\":1.500,\"largura\":0,\"altura\":0,\"fps\":0.000,\"video\":false,\"audio\":true,"
       "\"codecVideo\":\"\",\"codecAudio\":\"PCM\",\"trilhasVideo\":0,\"trilhasAudio\":1,\"rotacao\":0,"
       "\"decodifica\":true,\"motivo\":\"\"}\n",
       "duracao 1.500\n"},
  };
  for (const row& r : rows) {
    midia_result info = run_midia(midia_exe(), {L"--info", sample(r.file)});
    EXPECT_EQ(info.exit_code, 0u) << utf8(r.file);
    EXPECT_EQ(info.out, r.info) << utf8(r.file);
    midia_result duration = run_midia(midia_exe(), {L"--duracao", sample(r.file)});
    EXPECT_EQ(duration.exit_code, 0u) << utf8(r.file);
    EXPECT_EQ(duration.out, r.duration) << utf8(r.file);
  }
}

TEST(MidiaInfo, TwoSoundTracksInMatroska) {
  midia_result info = run_midia(midia_exe(), {L"--info", sample(L"duas-linguas.mkv")});
  EXPECT_EQ(info.exit_code, 0u);
  EXPECT_NE(info.out.find("\"largura\":320,\"altura\":240,\"fps\":25.000,\"video\":true,\"audio\":true"), std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("\"trilhasVideo\":1,\"trilhasAudio\":2,"), std::string::npos) << info.out;
}

TEST(MidiaInfo, UnreadableFilesNamedInUtf8) {
  temp_folder dir(L"info");
  const std::wstring odd = dir / L"ação é vídeo \u65E5\u672C.mp4";
  ASSERT_TRUE(write_file(odd, "também não é um vídeo\n"));
  for (const std::wstring& file : {sample(L"texto.mp4"), sample(L"vazio.mp4"), odd}) {
    std::string reason = "este Windows não abriu «" + utf8(file) + "» como vídeo";
    midia_result info = run_midia(midia_exe(), {L"--info", file});
    EXPECT_EQ(info.exit_code, 0u) << utf8(file);
    EXPECT_EQ(info.out.rfind("{\"legivel\":false,\"motivo\":\"" + json_escaped(reason), 0), 0u) << info.out;
    midia_result duration = run_midia(midia_exe(), {L"--duracao", file});
    EXPECT_EQ(duration.exit_code, 7u) << utf8(file);
    EXPECT_EQ(duration.out.rfind("erro ENTRADA_ILEGIVEL 0x", 0), 0u) << duration.out;
    EXPECT_NE(duration.out.find(reason), std::string::npos) << duration.out;
  }
  const std::wstring missing = dir / L"não existe.mp4";
  std::string reason = "este Windows não abriu «" + utf8(missing) + "» como vídeo (arquivo não encontrado)";
  midia_result info = run_midia(midia_exe(), {L"--info", missing});
  EXPECT_EQ(info.out, "{\"legivel\":false,\"motivo\":\"" + json_escaped(reason) + "\"}\n");
  midia_result duration = run_midia(midia_exe(), {L"--duracao", missing});
  EXPECT_EQ(duration.exit_code, 7u);
  EXPECT_EQ(duration.out, "erro ENTRADA_ILEGIVEL 0x80070002 " + reason + "\n");
}

}  // namespace
}  // namespace vortaline::testing
