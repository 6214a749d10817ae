// The converter's test build on Windows.
#include <windows.h>

#include <vector>

#include "common/handle_win.h"
#include "common/memory.h"
#include "ensaio_commands.h"

namespace vortaline::media::ensaio {

bool create_small_file(const os_string& path) {
  // CREATE_ALWAYS empties a file left by an earlier run. Others may read it while this handle is
  // open, but not write, rename or delete it.
  unique_handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  return WriteFile(file.get(), "conteudo", 8, &written, nullptr) && written == 8;
}

bool read_to_end(const os_string& path) {
  unique_handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  char buffer[4096];
  DWORD read = 0;
  // The end of a file is a successful read of zero bytes, while a pipe whose writer has closed
  // makes ReadFile fail; both end the loop.
  while (ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
  }
  return true;
}

void cause_fault() { RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr); }

}  // namespace vortaline::media::ensaio

// The wide entry point receives UTF-16 arguments, so paths outside the ANSI code page arrive
// intact.
int wmain(int argc, wchar_t** argv) {
  vortaline::install_out_of_memory_exit();
  std::vector<vortaline::media::os_string> args(argv + 1, argv + argc);
  vortaline::media::run_midia(args, vortaline::media::ensaio::commands());
}
