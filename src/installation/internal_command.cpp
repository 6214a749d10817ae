/*
 * Turns argument lists into internal commands and commands back into argument text, with one table
 * of mode words shared by both directions. Parsing goes from the prefix to the exact word, then to
 * the argument count and, for the applier, to the port and secret rules. Building appends the same
 * items in the same order, so a change to one direction needs the matching change in the other.
 */
#include "installation/internal_command.h"

#include <vector>

#include "common/command_line.h"
#include "common/text.h"

namespace vortaline::installation {
namespace {

// Case-insensitive test of the 12-unit prefix; any unit of 128 or more, or the end of the
// argument inside the prefix, makes the argument a file to open.
bool has_internal_prefix(const char16_t* arg) {
  for (std::size_t k = 0; k < internal_prefix.size(); ++k) {
    // The terminator is tested before the next unit is read, so an argument shorter than the
    // prefix is not read past its end.
    char16_t c = arg[k];
    if (c == 0 || c >= 128 || ascii_lower(c) != internal_prefix[k]) return false;
  }
  return true;
}

struct internal_form {
  std::u16string_view word;
  std::size_t items;  // the program path and the mode word included
  internal_mode mode;
};

constexpr internal_form internal_forms[] = {
    {orchestrator_word, 3, internal_mode::orchestrator},
    {applier_word, 5, internal_mode::applier},
    {recovery_word, 2, internal_mode::recovery},
};

std::u16string_view word_of(internal_mode mode) {
  for (const internal_form& form : internal_forms) {
    if (form.mode == mode) return form.word;
  }
  return {};
}

// Digits come out lowest first and are then read backwards: 49152 is stored as 2, 5, 1, 9, 4. Five
// places hold the largest 16-bit value, 65535.
std::u16string port_text(std::uint16_t port) {
  char16_t digits[5];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char16_t>(u'0' + port % 10);
    port = static_cast<std::uint16_t>(port / 10);
  } while (port != 0);
  std::u16string text;
  while (n > 0) text.push_back(digits[--n]);
  return text;
}

}  // namespace

std::optional<std::uint16_t> parse_channel_port(std::u16string_view text) {
  // At most five digits keep the value at or below 99999, far from overflowing 32 bits; 70000 gets
  // through the loop and fails the range test.
  if (text.empty() || text.size() > 5 || text[0] == u'0') return std::nullopt;
  std::uint32_t value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - u'0');
  }
  if (value < 1 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

bool is_channel_secret(std::u16string_view text) {
  if (text.size() != channel_secret_digits) return false;
  for (char16_t c : text) {
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
  }
  return true;
}

parsed_internal parse_internal_command(std::span<const char16_t* const> args) {
  parsed_internal parsed;
  if (args.size() < 2 || args[1] == nullptr || !has_internal_prefix(args[1])) return parsed;
  // Stands unless a form below matches. The prefix is accepted in any letter case but the word
  // must match exactly, so "--VORTALINE-APLICAR" is malformed and not a file to open.
  parsed.status = internal_parse::malformed;
  const std::u16string_view first(args[1]);
  for (const internal_form& form : internal_forms) {
    if (first != form.word) continue;
    if (args.size() != form.items) return parsed;
    for (const char16_t* arg : args) {
      if (arg == nullptr) return parsed;
    }
    parsed.command.mode = form.mode;
    if (form.mode == internal_mode::recovery) {
      parsed.status = internal_parse::ok;
      return parsed;
    }
    parsed.command.intent_path = args[2];
    if (form.mode == internal_mode::orchestrator) {
      parsed.status = internal_parse::ok;
      return parsed;
    }
    const std::optional<std::uint16_t> port = parse_channel_port(args[3]);
    parsed.command.secret = args[4];
    parsed.status = port && is_channel_secret(parsed.command.secret) ? internal_parse::ok : internal_parse::bad_arguments;
    // A port that did not parse becomes 0 here, and the secret stays set even with bad_arguments,
    // so the status must be checked before either is used.
    parsed.command.port = port.value_or(0);
    return parsed;
  }
  return parsed;
}

std::u16string internal_command_line(const internal_command& command) {
  std::vector<char16_t> line(command_line_capacity);
  std::size_t length = 0;
  // Once one append fails the short circuit skips the rest, and the partial line is dropped below.
  bool fits = append_argument(line.data(), length, word_of(command.mode));
  if (command.mode != internal_mode::recovery) fits = fits && append_argument(line.data(), length, command.intent_path);
  if (command.mode == internal_mode::applier) {
    fits = fits && append_argument(line.data(), length, port_text(command.port)) &&
           append_argument(line.data(), length, command.secret);
  }
  if (!fits) return {};
  return std::u16string(line.data(), length);
}

}  // namespace vortaline::installation
