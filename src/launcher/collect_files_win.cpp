/*
 * Turns the arguments of the command line into a batch of absolute paths, in their order; whether
 * a path exists is not checked.
 */
#include "launcher/collect_files_win.h"

#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "common/handle_win.h"

namespace vortaline::launcher {
namespace {

std::optional<std::u16string> full_path_of(const wchar_t* argument) {
  DWORD needed = GetFullPathNameW(argument, 0, nullptr, nullptr);
  if (needed == 0) return std::nullopt;
  std::vector<wchar_t> buffer(needed);
  DWORD n = GetFullPathNameW(argument, needed, buffer.data(), nullptr);
  // The first call returned a size that includes the NUL, this one a length without it, so n >=
  // needed means the path did not fit.
  if (n == 0 || n >= needed) return std::nullopt;
  return std::u16string(as_u16(buffer.data()), n);
}

}  // namespace

file_batch collect_files() {
  file_batch batch;
  int count = 0;
  unique_local<LPWSTR*> argv(CommandLineToArgvW(GetCommandLineW(), &count));
  if (!argv.get()) return batch;
  for (int k = 1; k < count; ++k) {
    // An argument that cannot be resolved still goes to the batch, as an empty entry.
    std::optional<std::u16string> full = full_path_of(argv.get()[k]);
    if (full) add_to_batch(batch, std::u16string_view(*full));
    else add_to_batch(batch, std::nullopt);
  }
  return batch;
}

}  // namespace vortaline::launcher
