/*
 * Checks the bytes of an update manifest in a fixed order and fills the header and entries with
 * views into them. parse_manifest tests the text as a whole, then reads eight fixed lines, then
 * hands each remaining line to parse_entry. The first failing check decides the result. The header
 * is filled at the very end, so it stays empty on an error, while entries may already have been
 * written by then.
 */
#include "updater/manifest.h"

#include "updater/format_values.h"
#include "updater/path_rules.h"

namespace vortaline::updater {
namespace {

// Indexed by the negated result, so the order must follow manifest_result: caminho is -16 and its
// name stands at index 16.
constexpr const char* manifest_names[] = {
    "OK",         "TAMANHO", "CARACTERE",      "SEM_LF_FINAL", "CABECALHO",     "CAMPO", "PLATAFORMA",
    "VERSAO",     "BUILDID", "BASE_COMPAT",    "DATA",         "VALIDADE_ANTES", "KEY_ID", "LINHA_ARQUIVO",
    "BYTES",      "TETO",    "CAMINHO",        "REPETIDO",     "DEMAIS"};

bool is_token_list(std::string_view list) {
  while (true) {
    // Without a comma, substr(0, npos) takes the whole rest as the last token. A trailing comma
    // leaves an empty piece, which is_token judges too.
    std::size_t comma = list.find(',');
    if (!is_token(list.substr(0, comma))) return false;
    if (comma == std::string_view::npos) return true;
    list = list.substr(comma + 1);
  }
}

manifest_result parse_entry(std::string_view line, manifest_entry& entry) {
  std::size_t first = line.find(' ');
  // The two forms are told apart by the first space: at 7 after the removal word, at 64 after a
  // digest.
  if (first == manifest_removal_word.size() && line.substr(0, first) == manifest_removal_word) {
    std::string_view path = line.substr(first + 1);
    if (path.find(' ') != std::string_view::npos) return manifest_result::linha_arquivo;
    if (!check_manifest_path(path)) return manifest_result::caminho;
    entry = {{}, 0, path, true};
    return manifest_result::ok;
  }
  // A line with no space fails here as well, since npos is not 64.
  if (line.empty() || first != manifest_hash_digits) return manifest_result::linha_arquivo;
  std::size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) {
    return manifest_result::linha_arquivo;
  }
  if (!is_lower_hex(line.substr(0, first), manifest_hash_digits)) return manifest_result::linha_arquivo;
  std::uint64_t size = 0;
  if (!parse_decimal(line.substr(first + 1, second - first - 1), size)) return manifest_result::bytes;
  if (size > manifest_max_file_size) return manifest_result::teto;
  std::string_view path = line.substr(second + 1);
  if (!check_manifest_path(path)) return manifest_result::caminho;
  entry = {line.substr(0, first), size, path, false};
  return manifest_result::ok;
}

}  // namespace

const char* manifest_error_name(int result) {
  if (result > 0 || result < -18) return "DESCONHECIDO";
  return manifest_names[-result];
}

manifest_result parse_manifest(std::string_view bytes, manifest_header& header, std::span<manifest_entry> entries) {
  header = manifest_header{};
  if (bytes.size() > manifest_max_bytes) return manifest_result::tamanho;
  // Has to precede bytes.back(), which is undefined on an empty view.
  if (bytes.empty()) return manifest_result::sem_lf_final;
  if (first_non_plain_byte(bytes) != bytes.size()) return manifest_result::caractere;
  if (bytes.back() != '\n') return manifest_result::sem_lf_final;
  // Eight fixed lines plus at least one entry make nine. This is also why the lines.next calls for
  // the fixed part need no test.
  if (count_lf(bytes) < 9) return manifest_result::cabecalho;

  line_reader lines(bytes);
  std::string_view line, value;
  lines.next(line);
  if (line != manifest_header_line) return manifest_result::cabecalho;

  lines.next(line);
  if (!field_value(line, "plataforma", value)) return manifest_result::campo;
  if (value != manifest_platform) return manifest_result::plataforma;

  lines.next(line);
  dotted_version version;
  if (!field_value(line, "versao", value)) return manifest_result::campo;
  if (!parse_dotted_version(value, version)) return manifest_result::versao;
  std::string_view versao = value;

  lines.next(line);
  std::uint64_t buildid = 0;
  if (!field_value(line, "buildid", value)) return manifest_result::campo;
  if (!parse_decimal(value, buildid)) return manifest_result::buildid;

  lines.next(line);
  if (!field_value(line, "base_compat", value)) return manifest_result::campo;
  if (!is_token_list(value)) return manifest_result::base_compat;
  std::string_view base_compat = value;

  std::int64_t emitido_em = 0, validade = 0;
  lines.next(line);
  if (!field_value(line, "emitido_em", value)) return manifest_result::campo;
  if (!parse_utc_timestamp(value, emitido_em)) return manifest_result::data;
  lines.next(line);
  if (!field_value(line, "validade", value)) return manifest_result::campo;
  if (!parse_utc_timestamp(value, validade)) return manifest_result::data;
  // Equal instants are refused too: the validity must end after the issue.
  if (emitido_em >= validade) return manifest_result::validade_antes;

  lines.next(line);
  if (!field_value(line, "key_id", value)) return manifest_result::campo;
  if (!is_token(value)) return manifest_result::key_id;
  std::string_view key_id = value;

  // Lines beyond the room are still parsed and counted, but neither stored nor compared for
  // repetition.
  const std::size_t room = entries.size() < manifest_entry_room ? entries.size() : manifest_entry_room;
  std::size_t count = 0;
  while (lines.next(line)) {
    manifest_entry entry;
    manifest_result r = parse_entry(line, entry);
    if (r != manifest_result::ok) return r;
    if (count < room) {
      // Compares with every path stored so far, whatever the form of the line: app/A.jar and
      // app/a.jar are a repeat, and so are an install and a removal of one path.
      for (std::size_t k = 0; k < count; ++k) {
        if (same_path_ignoring_case(entries[k].path, entry.path)) return manifest_result::repetido;
      }
      entries[count] = entry;
    }
    ++count;
  }
  // Tested after the loop, so a malformed or repeated line is reported before an excess of lines.
  if (count > manifest_max_entries) return manifest_result::demais;

  header.versao = versao;
  header.buildid = buildid;
  header.base_compat = base_compat;
  header.emitido_em = emitido_em;
  header.validade = validade;
  header.key_id = key_id;
  header.entry_count = static_cast<std::uint32_t>(count);
  return manifest_result::ok;
}

}  // namespace vortaline::updater
