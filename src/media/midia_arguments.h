#pragma once
// The converter's command line: the command, up to four positional arguments, thirteen value
// options and two flags, in any order after the command.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "media/platform/os_text.h"

namespace vortaline::media {

constexpr std::int32_t option_value_max = 100000000;
constexpr int max_positional = 4;

struct midia_arguments {
  os_string command;
  os_string positional[max_positional];
  int positional_count = 0;
  std::int32_t lado = 0;
  bool lado_present = false;
  std::int32_t kbps_video = 0;
  bool kbps_video_present = false;
  std::int32_t kbps_audio = 96;
  std::int32_t kbps = 96;
  bool kbps_present = false;
  std::int32_t canais = 0;
  std::int32_t taxa = 0;
  std::int32_t prazo = 0;
  std::int32_t quadro = 0;
  std::int32_t maior_lado = 0;
  std::int32_t quantas = 0;
  std::int32_t altura = 0;
  std::int32_t largura = 0;
  std::int32_t inicio_ms = 0;
  bool cancel_by_stdin = false;
  bool hardware = false;
};

struct parse_result {
  bool ok = true;
  os_string bad_argument;  // the option or argument that "argumento inválido: %s" names
};

// Parses the arguments after the program name: args[0] is the command. An empty list is the
// caller's case (usage error).
parse_result parse_midia_arguments(std::span<const os_string> args, midia_arguments& out);

// The value of a value option: a decimal integer that the whole text spells (leading white space
// and a sign allowed, nothing after the digits) within 0 … 100000000.
bool parse_option_value(os_string_view text, std::int32_t& value);

}  // namespace vortaline::media
