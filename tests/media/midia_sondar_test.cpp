// "--sondar" run as a process, written once for both builds. On Linux every capability is there:
// the test encodes run in the temporary folder and leave nothing behind. This Wine has no MPEG-4
// writer and no H.264 or AAC encoder, so the Windows build must say that it can encode nothing and
// why, while it still reports the decoders Wine lists.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "midia_process.h"

namespace vortaline::media::testing {
namespace {

// The line's members: key and raw value (strings keep their quotes and escapes).
std::map<std::string, std::string> members(const std::string& json) {
  std::map<std::string, std::string> out;
  std::size_t at = 1;
  while (at < json.size() && json[at] == '"') {
    std::size_t key_end = json.find('"', at + 1);
    if (key_end == std::string::npos || key_end + 2 >= json.size()) break;
    std::string key = json.substr(at + 1, key_end - at - 1);
    std::size_t start = key_end + 2, end = start;
    if (json[start] == '"') {
      for (end = start + 1; end < json.size() && json[end] != '"'; ++end)
        if (json[end] == '\\') ++end;
      ++end;
    } else {
      while (end < json.size() && json[end] != ',' && json[end] != '}') ++end;
    }
    out[key] = json.substr(start, end - start);
    at = end + 1;
  }
  return out;
}

const char* const encode_flags[] = {"h264Codifica", "aacCodifica", "aacCodificaMono"};
const char* const decode_flags[] = {"h264Decodifica", "aacDecodifica", "wmaDecodifica", "quadrosPrevia"};

TEST(MidiaSondar, OneJsonLineOfWhatThisMachineCanDo) {
  temp_dir dir;
  process_options options;
  options.environment = {"TMPDIR=" + dir.path()};
  process_result p = run_process(midia_program(), {"--sondar"}, options);
  ASSERT_EQ(p.exit_code, 0) << p.out;
  std::vector<std::string> lines = lines_of(p.out);
  ASSERT_EQ(lines.size(), 1u) << p.out;
  ASSERT_EQ(p.out.back(), '\n');
  const std::string& line = lines[0];
  EXPECT_EQ(line.rfind("{\"protocolo\":1,\"versao\":\"" VORTALINE_VERSION_TEXT "\",\"windows\":\"", 0), 0u) << line;
  EXPECT_EQ(line.substr(line.size() - 11), "\"fim\":true}") << line;
  auto v = members(line);
  EXPECT_EQ(v.size(), 29u);
  EXPECT_EQ(v["mediaFoundation"], "true");
  for (const char* key : decode_flags) EXPECT_EQ(v[key], "true") << key;
  if (on_windows) {
    // This Wine's system folder has no mfmp4srcsnk.dll: no test encode runs, both reasons say so.
    EXPECT_EQ(v["mp4"], "false");
    for (const char* key : encode_flags) EXPECT_EQ(v[key], "false") << key;
    EXPECT_EQ(v["motivoH264Codifica"].rfind("\"o Windows não tem o gravador de MP4 (mfmp4srcsnk.dll). ", 0), 0u)
        << v["motivoH264Codifica"];
    EXPECT_EQ(v["motivoAacCodifica"], v["motivoH264Codifica"]);
    EXPECT_EQ(v["motivoAacMono"], "\"\"");
  } else {
    EXPECT_EQ(v["windows"], "\"\"") << "not a Windows";
    for (const char* key : {"mp4", "h264Codifica", "aacCodifica", "aacCodificaMono", "hevcDecodifica", "wic", "wicTiff",
                            "wicHeic", "wicHeicPronto", "wicWebp"})
      EXPECT_EQ(v[key], "true") << key;
    for (auto& [key, value] : v)
      if (key.rfind("motivo", 0) == 0) EXPECT_EQ(value, "\"\"") << key;
    EXPECT_TRUE(dir.names().empty()) << "the test files never survive the probe";
  }
}

// Without a temporary folder the test encodes cannot run; the probe still answers.
TEST(MidiaSondar, NoTemporaryFolderForTheTestEncodes) {
  if (on_windows) GTEST_SKIP() << "the runner sets the environment on Linux only";
  temp_dir dir;
  process_options options;
  options.environment = {"TMPDIR=" + (dir / "nao-existe")};
  process_result p = run_process(midia_program(), {"--sondar"}, options);
  ASSERT_EQ(p.exit_code, 0) << p.out;
  auto v = members(lines_of(p.out).at(0));
  EXPECT_EQ(v["mp4"], "true");
  for (const char* key : encode_flags) EXPECT_EQ(v[key], "false") << key;
  EXPECT_EQ(v["motivoH264Codifica"], "\"sem pasta temporária para a prova\"");
  EXPECT_EQ(v["motivoAacCodifica"], "\"sem pasta temporária para a prova\"");
  EXPECT_EQ(v["motivoAacMono"], "\"\"") << "no mono test after the stereo one failed";
}

}  // namespace
}  // namespace vortaline::media::testing
