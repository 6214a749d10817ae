// The converter's test build on Linux.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <vector>

#include "common/memory.h"
#include "ensaio_commands.h"

namespace vortaline::media::ensaio {

bool create_small_file(const os_string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // A short write counts as failure too, and the descriptor is closed either way.
  bool ok = write(fd, "conteudo", 8) == 8;
  close(fd);
  return ok;
}

// Opening a named pipe for reading already waits here until something opens its writing end.
bool read_to_end(const os_string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[4096];
  ssize_t n;
  // The bytes are discarded; the loop ends with 0 at the end or -1 on an error, and the return
  // tells them apart.
  while ((n = read(fd, buffer, sizeof buffer)) > 0) {
  }
  close(fd);
  return n == 0;
}

void cause_fault() { raise(SIGSEGV); }

}  // namespace vortaline::media::ensaio

int main(int argc, char** argv) {
  vortaline::install_out_of_memory_exit();
  std::vector<vortaline::media::os_string> args(argv + 1, argv + argc);
  vortaline::media::run_midia(args, vortaline::media::ensaio::commands());
}
