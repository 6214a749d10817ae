// Outputs that are device nodes, FIFOs and links: the converter refuses them and leaves them as
// they are.
// The device node is a private copy of the null device's numbers in a temporary folder, so a
// failure of the test cannot replace the machine's own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "midia_process.h"

namespace vortaline::media::testing {
namespace {

TEST(OutputTarget, DeviceNodesAndFifosAreRefusedAndLeftAsTheyAre) {
  temp_dir dir;
  const std::string device = dir / "nulo", fifo = dir / "fila.wav";
  if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "mknod needs CAP_MKNOD";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const struct {
    std::string path;
    mode_t type;
  } cases[] = {{device, S_IFCHR}, {fifo, S_IFIFO}};
  for (const auto& c : cases) {
    process_result p = run_process(midia_program(), {"--decodificar-audio", fixture_file("midia-amostras", "tom.wav"),
                                                     c.path, "--canais", "1", "--taxa", "44100"});
    EXPECT_EQ(p.exit_code, 8) << p.out;
    EXPECT_EQ(p.out, "erro SAIDA_NAO_GRAVOU 0x80070005 não foi possível gravar «" + c.path +
                         "»: não é um arquivo comum (acesso negado)\n");
    struct stat st {};
    ASSERT_EQ(::lstat(c.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.type) << c.path << " is still what it was";
  }
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"fila.wav", "nulo"})) << "no .parcial file is left";
}

// The move replaces a link itself, so a link is refused whatever it names (a file, a device, a
// name that does not exist yet): checked through the link, a link to a file passed and the move
// then put the output in the link's place, as it would have over a link to the null device.
TEST(OutputTarget, LinksAreRefusedAndLeftAsTheyAre) {
  temp_dir dir;
  ASSERT_TRUE(write_file(dir / "alvo.wav", "alvo"));
  const struct {
    std::string link, target;
  } cases[] = {
      {dir / "para-arquivo.wav", dir / "alvo.wav"},
      {dir / "para-nada.wav", dir / "ausente.wav"},
      {dir / "para-nulo.wav", "/dev/null"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(::symlink(c.target.c_str(), c.link.c_str()), 0) << c.link;
    process_result p = run_process(midia_program(), {"--decodificar-audio", fixture_file("midia-amostras", "tom.wav"),
                                                     c.link, "--canais", "1", "--taxa", "44100"});
    EXPECT_EQ(p.exit_code, 8) << c.link << ": " << p.out;
    EXPECT_EQ(p.out, "erro SAIDA_NAO_GRAVOU 0x80070005 não foi possível gravar «" + c.link +
                         "»: não é um arquivo comum (acesso negado)\n");
    char target[4096] = {};
    ASSERT_GT(::readlink(c.link.c_str(), target, sizeof target - 1), 0) << c.link << " is still a link";
    EXPECT_EQ(std::string(target), c.target);
  }
  EXPECT_EQ(read_file(dir / "alvo.wav"), "alvo");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"alvo.wav", "para-arquivo.wav", "para-nada.wav", "para-nulo.wav"}))
      << "no .parcial file is left";
}

}  // namespace
}  // namespace vortaline::media::testing
