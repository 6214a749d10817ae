/*
 * Turns the bytes of an update intent into checked fields. The whole text is tested first for
 * size, control bytes, UTF-8 and the final LF; then the fields are read in one fixed order, and
 * the result names the first rule broken. load_intent puts a path check and a supplied file reader
 * in front of the parser. The text spans in `out` point into the bytes, so the buffer must stay
 * unchanged while they are used.
 */
#include "updater/intent.h"

#include <cstring>

#include "common/utf8_strict.h"
#include "updater/format_values.h"
#include "updater/path_rules.h"

namespace vortaline::updater {
namespace {

// Indexed by the negated result, so the order must follow intent_result: porta is -10 and entry 10
// is "PORTA".
constexpr const char* intent_names[] = {"OK",       "TAMANHO", "CARACTERE", "UTF8",    "SEM_LF_FINAL",
                                        "CABECALHO", "CAMPO",  "BUILDID",   "VERSAO",  "CAMINHO",
                                        "PORTA",    "SEGREDO", "PID_JVM",   "PID_X86", "LINHAS"};

// LF is the one control byte let through, so CRLF line ends are refused. Bytes from 0x80 up are
// left to the UTF-8 check.
bool is_control_byte(unsigned char b) { return (b <= 0x09) || (b >= 0x0B && b <= 0x1F) || b == 0x7F; }

bool check_path_value(std::string_view utf8) {
  char16_t wide[intent_path_room];
  std::ptrdiff_t units = utf8_to_utf16_strict(utf8, wide, intent_path_room);
  if (units <= 0) return false;
  return check_windows_path(std::u16string_view(wide, static_cast<std::size_t>(units)));
}

}  // namespace

const char* intent_error_name(int result) {
  if (result > 0 || result < -14) return "DESCONHECIDO";
  return intent_names[-result];
}

intent_result parse_intent(std::string_view bytes, intent& out) {
  out = intent{};
  if (bytes.size() > intent_max_bytes) return intent_result::tamanho;
  if (bytes.empty()) return intent_result::sem_lf_final;
  for (char c : bytes) {
    if (is_control_byte(static_cast<unsigned char>(c))) return intent_result::caractere;
  }
  {
    // Only validity is wanted here and the converted text is dropped. UTF-16 never takes more
    // units than UTF-8 takes bytes, so this room is enough.
    char16_t scratch[intent_max_bytes + 1];
    if (utf8_to_utf16_strict(bytes, scratch, intent_max_bytes + 1) < 0) return intent_result::utf8;
  }
  if (bytes.back() != '\n') return intent_result::sem_lf_final;

  line_reader lines(bytes);
  std::string_view line, value;
  // Cannot fail: the text is not empty and ends in LF.
  lines.next(line);
  if (line != intent_header_line) return intent_result::cabecalho;

  intent parsed;
  // Each call uses up one line and overwrites `value`, so the calls must keep the file's order and
  // a value must be stored before the next call.
  auto field = [&](std::string_view name) { return lines.next(line) && field_value(line, name, value); };

  if (!field("buildid")) return intent_result::campo;
  if (!parse_decimal(value, parsed.buildid)) return intent_result::buildid;

  if (!field("versao")) return intent_result::campo;
  dotted_version version;
  // The numbers only prove the form; the text itself is what is kept.
  if (!parse_dotted_version(value, version)) return intent_result::versao;
  parsed.versao = value;

  std::string_view* paths[] = {&parsed.preparo, &parsed.resultado, &parsed.pendente};
  const std::string_view path_fields[] = {"preparo", "resultado", "pendente"};
  for (int k = 0; k < 3; ++k) {
    if (!field(path_fields[k])) return intent_result::campo;
    if (!check_path_value(value)) return intent_result::caminho;
    *paths[k] = value;
  }

  std::uint64_t number = 0;
  if (!field("porta")) return intent_result::campo;
  // The bound makes the narrowing below lossless. Zero is well formed as a decimal, so it is
  // refused separately.
  if (!parse_bounded_decimal(value, 65535, number) || number == 0) return intent_result::porta;
  parsed.porta = static_cast<std::uint16_t>(number);

  if (!field("segredo")) return intent_result::campo;
  if (!is_lower_hex(value, intent_secret_digits)) return intent_result::segredo;
  // The check above fixed the length at 32, which leaves room for the NUL. Unlike the spans, this
  // copy does not depend on the buffer.
  std::memcpy(parsed.segredo, value.data(), intent_secret_digits);
  parsed.segredo[intent_secret_digits] = '\0';

  if (!field("pid_jvm")) return intent_result::campo;
  if (!parse_bounded_decimal(value, 4294967295u, number) || number == 0) return intent_result::pid_jvm;
  parsed.pid_jvm = static_cast<std::uint32_t>(number);

  if (!field("pid_x86")) return intent_result::campo;
  if (!parse_bounded_decimal(value, 4294967295u, number)) return intent_result::pid_x86;
  parsed.pid_x86 = static_cast<std::uint32_t>(number);

  // Anything after the tenth line is refused, even an empty line.
  if (!lines.at_end()) return intent_result::linhas;
  out = parsed;
  return intent_result::ok;
}

intent_result load_intent(std::u16string_view path, const intent_file_reader& read, std::vector<char>& buffer,
                          intent& out) {
  out = intent{};
  buffer.clear();
  if (!check_windows_path(path)) return intent_result::caminho;
  bool whole = false;
  if (!read(path, intent_file_read_limit, buffer, whole) || !whole) {
    std::vector<char>().swap(buffer);
    return intent_result::unreadable;
  }
  intent_result r = parse_intent(std::string_view(buffer.data(), buffer.size()), out);
  // Swapping frees the storage, which clear would keep. parse_intent has left `out` empty on
  // failure, so no span points into the freed bytes.
  if (r != intent_result::ok) std::vector<char>().swap(buffer);
  return r;
}

}  // namespace vortaline::updater
