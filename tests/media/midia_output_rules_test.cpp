// Which files a command may write over, run as a process (on Linux and under Wine): never its own
// input.
#include <gtest/gtest.h>

#include "midia_process.h"

namespace vortaline::media::testing {
namespace {

const std::string separator = on_windows ? "\\" : "/";

std::string media_sample(const std::string& name) { return fixture_file("midia-amostras", name); }

// Each command that writes a file, given its own input as the output under two spellings (the
// same path, and one through "." that no comparison of names would match): refused before any
// work, the input left as it was and no .parcial file made.
TEST(MidiaOutputRules, TheInputItselfIsNeverTheOutput) {
  const struct {
    std::string command, sample;
    std::vector<std::string> options;
  } commands[] = {
      {"--decodificar-audio", media_sample("tom.wav"), {"--canais", "1", "--taxa", "44100"}},
      {"--aac", media_sample("tom.wav"), {"--kbps", "128"}},
      {"--video", media_sample("av.mp4"), {"--kbps-video", "500"}},
      {"--imagem", fixture_file("imagem-amostras", "sem-perda.png"), {}},
  };
  for (const auto& c : commands) {
    temp_dir dir;
    const std::string name = "entrada" + c.sample.substr(c.sample.find_last_of('.'));
    const std::string original = read_file(c.sample);
    ASSERT_FALSE(original.empty()) << c.sample;
    ASSERT_TRUE(write_file(dir / name, original));
    for (const std::string& output : {dir / name, dir.path() + separator + "." + separator + name}) {
      std::vector<std::string> args = {c.command, dir / name, output};
      args.insert(args.end(), c.options.begin(), c.options.end());
      process_result p = run_process(midia_program(), args);
      EXPECT_EQ(p.exit_code, 8) << c.command << ": " << p.out;
      EXPECT_EQ(p.out, "erro SAIDA_NAO_GRAVOU 0x80070005 não foi possível gravar «" + output +
                           "»: é o próprio arquivo de entrada (" +
                           (on_windows ? "mesmo volume e mesmo número de arquivo" : "mesmo dispositivo e mesmo inode") +
                           ") (acesso negado)\n")
          << c.command;
      EXPECT_TRUE(read_file(dir / name) == original) << c.command << ": the input is as it was";
      EXPECT_EQ(dir.names(), std::vector<std::string>{name}) << c.command;
    }
  }
}

}  // namespace
}  // namespace vortaline::media::testing
