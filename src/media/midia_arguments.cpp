/*
 * Turns the converter's arguments into a midia_arguments in one pass from left to right. A table
 * ties each value option to the field it fills and, for some, to a flag that records its presence;
 * the two plain flags are compared by hand. Parsing stops at the first bad argument, and by then
 * the fields set by earlier arguments are already filled in.
 */
#include "media/midia_arguments.h"

namespace vortaline::media {
namespace {

bool is_space(os_char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

struct value_option {
  const os_char* name;
  std::int32_t midia_arguments::*value;
  // Null for an option that records no presence; the parser tests it before writing through it.
  bool midia_arguments::*present;
};

const value_option value_options[] = {
    {VORTALINE_OS_TEXT("--lado"), &midia_arguments::lado, &midia_arguments::lado_present},
    {VORTALINE_OS_TEXT("--kbps-video"), &midia_arguments::kbps_video, &midia_arguments::kbps_video_present},
    {VORTALINE_OS_TEXT("--kbps-audio"), &midia_arguments::kbps_audio, nullptr},
    {VORTALINE_OS_TEXT("--kbps"), &midia_arguments::kbps, &midia_arguments::kbps_present},
    {VORTALINE_OS_TEXT("--canais"), &midia_arguments::canais, nullptr},
    {VORTALINE_OS_TEXT("--taxa"), &midia_arguments::taxa, nullptr},
    {VORTALINE_OS_TEXT("--prazo"), &midia_arguments::prazo, nullptr},
    {VORTALINE_OS_TEXT("--quadro"), &midia_arguments::quadro, nullptr},
    {VORTALINE_OS_TEXT("--maior-lado"), &midia_arguments::maior_lado, nullptr},
    {VORTALINE_OS_TEXT("--quantas"), &midia_arguments::quantas, nullptr},
    {VORTALINE_OS_TEXT("--altura"), &midia_arguments::altura, nullptr},
    {VORTALINE_OS_TEXT("--largura"), &midia_arguments::largura, nullptr},
    {VORTALINE_OS_TEXT("--inicio-ms"), &midia_arguments::inicio_ms, nullptr},
};

bool starts_with_dashes(const os_string& s) { return s.size() >= 2 && s[0] == '-' && s[1] == '-'; }

}  // namespace

// Writes to value only on success, so a refused text leaves the caller's number as it was.
bool parse_option_value(os_string_view text, std::int32_t& value) {
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::size_t digits_start = i;
  std::int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    // Pinning the number at 100000001 keeps it refused and stops it growing: one more digit gives
    // at most 1000000019, so a text of any length cannot overflow 64 bits.
    if (magnitude > option_value_max) magnitude = option_value_max + 1;  // out of range either way
  }
  // Refuses an empty text, a sign alone, and anything after the digits, such as "12a" or "12 ".
  if (i == digits_start || i != text.size()) return false;
  std::int64_t v = negative ? -magnitude : magnitude;
  if (v < 0 || v > option_value_max) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

parse_result parse_midia_arguments(std::span<const os_string> args, midia_arguments& out) {
  out = midia_arguments{};
  parse_result result;
  if (args.empty()) return result;
  out.command = args[0];
  for (std::size_t i = 1; i < args.size(); ++i) {
    const os_string& arg = args[i];
    const value_option* option = nullptr;
    for (const auto& o : value_options)
      if (arg == o.name) option = &o;
    // The next argument is taken as the value whatever it looks like: "--lado --hardware" fails
    // and names "--lado". As the last argument, a value option falls through to the dash test
    // below. A repeated option keeps its last value.
    if (option && i + 1 < args.size()) {
      std::int32_t v = 0;
      if (!parse_option_value(args[i + 1], v)) return {false, arg};
      out.*(option->value) = v;
      if (option->present) out.*(option->present) = true;
      ++i;
    } else if (arg == VORTALINE_OS_TEXT("--cancelar-por-stdin")) {
      out.cancel_by_stdin = true;
    } else if (arg == VORTALINE_OS_TEXT("--hardware")) {
      out.hardware = true;
    } else if (starts_with_dashes(arg)) {
      return {false, arg};  // an unknown option, or a value option with nothing after it
    } else if (out.positional_count == max_positional) {
      return {false, arg};
    } else {
      out.positional[out.positional_count++] = arg;
    }
  }
  return result;
}

}  // namespace vortaline::media
