// answering_run.exe PROGRAM [ARGUMENTS...]: runs PROGRAM as the user would see it, clicks OK on
// each message box titled "Vortaline" that it shows, and ends with PROGRAM's exit code after one
// line per box on standard output ("caixa: <text>", UTF-8, its line breaks written as "\n").
// For tests that drive the Windows programs from outside Wine (the Java library's), which cannot
// reach a box themselves. A PROGRAM still running after 120 s is ended, and so is this, with 124.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support_win.h"

int wmain(int argc, wchar_t** argv) {
  using namespace vortaline::testing;
  if (argc < 2) {
    std::fputs("uso: answering_run PROGRAMA [ARGUMENTOS...]\n", stderr);
    return 2;
  }
  std::vector<std::wstring> args(argv + 2, argv + argc);
  run_options options;
  options.timeout_ms = 120000;
  const run_result r = run_program(argv[1], args, options);
  for (const seen_box& box : r.boxes) {
    std::string text = narrow(box.text);
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.replace(at, 1, "\\n");
    std::printf("caixa: %s\n", text.c_str());
  }
  std::fflush(stdout);
  if (!r.started) return 127;
  return r.timed_out ? 124 : static_cast<int>(r.exit_code);
}
