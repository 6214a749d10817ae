/*
 * Prepares the text given to the Java process and the part of it that goes to the log. The
 * argument list is built first, then quoted into a single line; token masking is applied to a copy
 * of that line, and the environment filter works separately on a raw block. The functions share no
 * state and call no Windows functions, so their results depend only on their arguments.
 */
#include "launcher/java_command.h"

#include "common/command_line.h"
#include "common/text.h"
#include "installation/install_layout.h"

namespace vortaline::launcher {
namespace {

bool starts_with_ignoring_case(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t k = 0; k < prefix.size(); ++k) {
    if (ascii_lower(text[k]) != ascii_lower(prefix[k])) return false;
  }
  return true;
}

std::u16string decimal(std::uint64_t value) { return ascii_to_utf16(std::to_string(value)); }

}  // namespace

std::vector<std::u16string> java_arguments(const java_start_values& values) {
  std::u16string resources = values.install_folder + u"\\app";
  // Order matters. The Java launcher expands "@" files until it meets --disable-@files, so the
  // args file must come before that switch, and later arguments are taken literally. Whatever
  // follows the jar would go to the application, so the jar stays last.
  return {
      installation::javaw_path(values.install_folder),
      u"@" + resources + u"\\Vortaline.args",
      u"--disable-@files",
      u"-Dassinador.recursos=" + resources,
      u"-Dvortaline.lancador.pid=" + decimal(values.launcher_pid),
      std::u16string(u"-Dvortaline.lancador.versao=") + launcher_version,
      u"-Dvortaline.abertura.porta=" + decimal(values.callback_port),
      u"-Dvortaline.abertura.token=" + ascii_to_utf16(values.ready_token) + u":" +
          ascii_to_utf16(values.answer_token),
      u"-jar",
      resources + u"\\Vortaline.jar",
  };
}

bool build_command_line(const std::vector<std::u16string>& arguments, std::u16string& line) {
  std::vector<char16_t> buffer(command_line_capacity);
  std::size_t length = 0;
  for (const std::u16string& argument : arguments) {
    // Each call writes at `length` and moves it forward. On failure `line` keeps its old content,
    // because it is assigned only after the loop.
    if (!append_argument(buffer.data(), length, argument)) return false;
  }
  line.assign(buffer.data(), length);
  return true;
}

std::string mask_tokens(std::string_view text, std::string_view token) {
  std::string out;
  if (token.empty()) return std::string(text);
  std::size_t at = 0;
  // With the text "a=xy;b=xy" and the token "xy", hits at 2 and 7 move `at` to 4 and then 9,
  // giving "a=***;b=***". `at` never passes the end of the text, so the last substr is valid even
  // when it is empty.
  for (std::size_t hit = text.find(token); hit != std::string_view::npos; hit = text.find(token, at)) {
    out.append(text.substr(at, hit - at));
    out.append("***");
    at = hit + token.size();
  }
  out.append(text.substr(at));
  return out;
}

filtered_environment filter_environment(const char16_t* block) {
  filtered_environment result;
  // A null block and an empty one both skip the loop and give a block of two NULs.
  for (const char16_t* entry = block; entry && *entry;) {
    std::u16string_view text(entry);
    entry += text.size() + 1;
    bool removed = false;
    // The prefixes include "=", so only whole names match: "JAVA_TOOL_OPTIONS_X=1" is kept.
    for (std::u16string_view prefix : removed_variable_prefixes) removed = removed || starts_with_ignoring_case(text, prefix);
    if (!removed) {
      result.block.insert(result.block.end(), text.begin(), text.end());
      result.block.push_back(0);
      continue;
    }
    // Names are ASCII by the prefixes above; each unit is taken as one byte.
    std::u16string_view name = text.substr(0, text.find(u'='));
    for (char16_t unit : name) {
      if (result.removed_names.size() < removed_names_limit) result.removed_names += static_cast<char>(unit);
    }
    if (result.removed_names.size() < removed_names_limit) result.removed_names += ' ';
  }
  result.block.push_back(0);
  // An environment block ends with two NULs. After an entry such as "A=1" its own NUL and the one
  // above are enough; with no entries only one has been written, so a second is added.
  if (result.block.size() < 2) result.block.push_back(0);
  return result;
}

}  // namespace vortaline::launcher
