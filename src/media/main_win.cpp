/*
 * Installs the out-of-memory exit before the argument list allocates, then runs the converter.
 */
#include <vector>

#include "common/memory.h"
#include "media/dispatch.h"

int wmain(int argc, wchar_t** argv) {
  vortaline::install_out_of_memory_exit();
  std::vector<vortaline::media::os_string> args(argv + 1, argv + argc);
  vortaline::media::run_midia(args);
}
