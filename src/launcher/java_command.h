#pragma once
// What the Java runtime is started with: its fixed command line, an environment without the
// variables that would inject options into it, and the log's view of both.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vortaline::launcher {

inline constexpr char16_t launcher_version[] = u"" VORTALINE_VERSION_TEXT;

struct java_start_values {
  std::u16string install_folder;  // no trailing backslash
  std::uint32_t launcher_pid = 0;
  std::uint16_t callback_port = 0;
  std::string ready_token;   // the application proves itself with this one
  std::string answer_token;  // the launcher proves itself with this one
};

// The ten arguments, in order: javaw.exe, "@<args file>", "--disable-@files", the four
// properties, the token property "<ready>:<answer>", "-jar", the jar.
std::vector<std::u16string> java_arguments(const java_start_values& values);

// The arguments quoted and joined into one command line of at most 131,072 units (NUL
// included); false when an argument cannot be quoted or the line does not fit.
bool build_command_line(const std::vector<std::u16string>& arguments, std::u16string& line);

// Every occurrence of `token` in `text` replaced by "***" (an empty token changes nothing).
std::string mask_tokens(std::string_view text, std::string_view token);

// Variables whose entry ("NAME=value") starts with one of these, in any letter case, are not
// passed to the Java runtime: each would let anyone who can set a variable add options to it.
inline constexpr std::u16string_view removed_variable_prefixes[] = {
    u"JAVA_TOOL_OPTIONS=", u"_JAVA_OPTIONS=", u"JDK_JAVA_OPTIONS=", u"_JAVA_LAUNCHER_DEBUG="};

inline constexpr std::size_t removed_names_limit = 511;  // bytes, a NUL follows

struct filtered_environment {
  std::vector<char16_t> block;  // entries, each NUL-terminated, then one more NUL
  std::string removed_names;    // "NAME " for every entry left out, cut at 511 bytes
};

// Copies an environment block (NUL-terminated entries ended by an empty one), leaving out the
// entries that match a prefix above.
filtered_environment filter_environment(const char16_t* block);

}  // namespace vortaline::launcher
