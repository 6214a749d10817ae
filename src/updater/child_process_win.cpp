/*
 * Prepares the launch of a child process, elevated or not, and hands it to the installation code
 * with the system folder as its folder. A failure before the launch comes back as a child_process
 * that carries only the error code.
 */
#include "updater/child_process_win.h"

#include <vector>

#include "common/command_line.h"
#include "common/system_directory_win.h"

namespace vortaline::updater {
namespace {

constexpr std::size_t child_command_capacity = 131136;

child_process failed(DWORD error) {
  child_process child;
  child.error = error;
  return child;
}

}  // namespace

child_process start_unelevated(const std::u16string& program, const std::u16string& arguments) {
  std::u16string folder;
  if (!system_folder(folder)) return failed(GetLastError());
  std::vector<char16_t> quoted(quoted_argument_capacity);
  std::size_t quoted_length = quote_argument(program, quoted.data());
  // Counts the quoted program, the joining space, the arguments and a closing NUL: with 40 quoted
  // characters, 131094 characters of arguments just fit.
  if (quoted_length == 0 || quoted_length + 1 + arguments.size() + 1 > child_command_capacity) {
    return failed(ERROR_BAD_LENGTH);
  }
  std::u16string line(quoted.data(), quoted_length);
  line += u' ';
  line += arguments;
  installation::process_options options;
  options.folder = folder;
  return installation::start_process(program, line, options);
}

child_process start_elevated(const std::u16string& program, const std::u16string& arguments) {
  std::u16string folder;
  if (!system_folder(folder)) return failed(GetLastError());
  return installation::start_elevated(program, arguments, folder);
}

}  // namespace vortaline::updater
