#pragma once
// The command lines of Vortaline.exe's three internal modes, built and read in this one place:
//   --vortaline-orquestrar <intent>                  the desktop application starts the orchestrator
//   --vortaline-aplicar <intent> <port> <secret>     the orchestrator starts the applier
//   --vortaline-recuperar                            the launch gate starts the recovery
// Any first argument that begins with "--vortaline-" (in any letter case) is meant for an
// internal mode; every other is a file to open.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vortaline::installation {

inline constexpr std::u16string_view internal_prefix = u"--vortaline-";
inline constexpr std::u16string_view orchestrator_word = u"--vortaline-orquestrar";
inline constexpr std::u16string_view applier_word = u"--vortaline-aplicar";
inline constexpr std::u16string_view recovery_word = u"--vortaline-recuperar";

inline constexpr std::size_t channel_secret_digits = 32;

enum class internal_mode { orchestrator, applier, recovery };

// What an internal command line says. The intent path is the orchestrator's and the applier's;
// the port and the secret the applier's.
struct internal_command {
  internal_mode mode = internal_mode::recovery;
  std::u16string_view intent_path;
  std::uint16_t port = 0;
  std::u16string_view secret;
};

enum class internal_parse {
  not_internal,   // no internal first argument: the launch mode
  malformed,      // an internal first argument that is no mode word, or the wrong number of arguments
  bad_arguments,  // the applier's words and count, but a port or a secret that breaks its rule
  ok,
};

struct parsed_internal {
  internal_parse status = internal_parse::not_internal;
  internal_command command;  // for ok; for bad_arguments, the mode
};

// args[0] is the program path; a null entry counts as missing. The views point into args.
parsed_internal parse_internal_command(std::span<const char16_t* const> args);

// The port: 1 to 65535, written in decimal digits without a leading zero.
std::optional<std::uint16_t> parse_channel_port(std::u16string_view text);

// The secret: exactly 32 lowercase hexadecimal digits.
bool is_channel_secret(std::u16string_view text);

// The arguments of the command (the program path not included), quoted so that the system splits
// them back into exactly these words; empty when they do not fit a command line.
std::u16string internal_command_line(const internal_command& command);

}  // namespace vortaline::installation
