// Which files a command may write over, run as a process (on Linux and under Wine): never its own
// input, and never another running job's temporary file.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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

const std::string mp4_writer_refused = on_windows
                                           ? "não foi possível criar o arquivo de saída (o escritor de MP4 do Windows recusou)"
                                           : "não foi possível criar o arquivo de saída (o escritor de MP4 recusou)";

// Every writing command, given an output whose temporary file a running job holds: it fails with
// its message for an output it cannot create, and the other job's file is neither truncated, nor
// written, nor deleted (on the way in or at its exit); that job then ends and removes it itself.
TEST(MidiaOutputRules, ASecondJobOnTheSameOutputLeavesTheFirstJobsFileAlone) {
  temp_dir dir;
  const std::string output = dir / "saida.wav", partial = dir / "saida.parcial.wav";
  process_options first_options;
  first_options.close_stdin_after_ms = 8000;
  process_result first;
  std::thread first_job(
      [&] { first = run_process(ensaio_program(), {"--ensaio-laco", output, "--cancelar-por-stdin"}, first_options); });
  for (int i = 0; i < 500 && read_file(partial) != "conteudo"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(read_file(partial), "conteudo") << "the first job made its temporary file";

  const std::string tone = media_sample("tom.wav");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } seconds[] = {
      {{"--decodificar-audio", tone, output, "--canais", "1", "--taxa", "44100"}, "não foi possível criar o WAV de saída"},
      {{"--aac", tone, output, "--kbps", "128"}, mp4_writer_refused},
      {{"--video", media_sample("av.mp4"), output, "--kbps-video", "500"}, mp4_writer_refused},
      {{"--imagem", fixture_file("imagem-amostras", "sem-perda.png"), output}, "não foi possível criar o PNG de saída"},
  };
  for (const auto& second : seconds) {
    // Wine's Media Foundation refuses to decode this video before the output is made.
    if (on_windows && second.args[0] == "--video") continue;
    process_result p = run_process(midia_program(), second.args);
    EXPECT_EQ(p.exit_code, 8) << second.args[0] << ": " << p.out;
    EXPECT_EQ(p.out, "erro SAIDA_NAO_GRAVOU 0x80070020 " + second.message + " (o arquivo esta aberto em outro programa)\n")
        << second.args[0];
    EXPECT_EQ(read_file(partial), "conteudo") << second.args[0] << ": the first job's file is as it made it";
    EXPECT_EQ(dir.names(), std::vector<std::string>{"saida.parcial.wav"}) << second.args[0];
  }
  first_job.join();
  EXPECT_EQ(first.exit_code, 9) << first.out;
  EXPECT_TRUE(dir.names().empty()) << "the first job deleted its own file";
}

// A temporary file that no running job holds (left by a run that was ended by force) does not
// block the output: it is replaced by the new job's own.
TEST(MidiaOutputRules, ATemporaryFileLeftBehindIsTakenOver) {
  temp_dir dir;
  ASSERT_TRUE(write_file(dir / "saida.parcial.wav", "resto de um trabalho interrompido"));
  process_result p = run_process(midia_program(), {"--decodificar-audio", media_sample("tom.wav"), dir / "saida.wav",
                                                    "--canais", "1", "--taxa", "44100"});
  EXPECT_EQ(p.exit_code, 0) << p.out;
  EXPECT_EQ(read_file(dir / "saida.wav").substr(0, 4), "RIFF");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"saida.wav"});
}

}  // namespace
}  // namespace vortaline::media::testing
