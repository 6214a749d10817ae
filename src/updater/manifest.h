#pragma once
// The update manifest (manifesto.txt): what an update installs, signed by the publisher.
//
//   VORTALINE-ATUALIZACAO-WINDOWS 1
//   plataforma windows-x64
//   versao <dotted version>
//   buildid <decimal>
//   base_compat <token>[,<token>...]
//   emitido_em <UTC timestamp>
//   validade <UTC timestamp>
//   key_id <token>
//   <64 lowercase hex digits of SHA-256> <size> <app/... or drivers/...>     (1 to 4,096 lines in all,
//   remover <app/... or drivers/...>                                          of either form)
//
// A "remover" line names a file of the installation that the update takes away; it is no error
// when the installation does not hold it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vortaline::updater {

inline constexpr std::string_view manifest_header_line = "VORTALINE-ATUALIZACAO-WINDOWS 1";
inline constexpr std::string_view manifest_platform = "windows-x64";
inline constexpr std::size_t manifest_max_bytes = 1048576;
inline constexpr std::size_t manifest_max_entries = 4096;
// Room the caller gives for entries: the manifest's own plus the version file the applier adds.
inline constexpr std::size_t manifest_entry_room = manifest_max_entries + 1;
inline constexpr std::uint64_t manifest_max_file_size = 314572800;  // 300 MiB
inline constexpr std::size_t manifest_hash_digits = 64;
inline constexpr std::string_view manifest_removal_word = "remover";

// Results in the order the checks run; the first failing check decides.
enum class manifest_result : int {
  ok = 0,
  tamanho = -1,
  caractere = -2,
  sem_lf_final = -3,
  cabecalho = -4,
  campo = -5,
  plataforma = -6,
  versao = -7,
  buildid = -8,
  base_compat = -9,
  data = -10,
  validade_antes = -11,
  key_id = -12,
  linha_arquivo = -13,
  bytes = -14,
  teto = -15,
  caminho = -16,
  repetido = -17,
  demais = -18,
};

// "OK", "TAMANHO", ...; "DESCONHECIDO" for any value outside the table.
const char* manifest_error_name(int result);
inline const char* manifest_error_name(manifest_result r) { return manifest_error_name(static_cast<int>(r)); }

// Spans point into the parsed bytes, which must outlive them.
struct manifest_header {
  std::string_view versao;
  std::uint64_t buildid = 0;
  std::string_view base_compat;
  std::int64_t emitido_em = 0;
  std::int64_t validade = 0;
  std::string_view key_id;
  std::uint32_t entry_count = 0;
};

struct manifest_entry {
  std::string_view hash;  // 64 lowercase hex digits; empty for a removal
  std::uint64_t size = 0;
  std::string_view path;  // "/"-separated, first component app or drivers
  bool removal = false;   // a "remover" line: the file is taken away, nothing is installed
};

// Parses and validates the manifest bytes. Entries are stored in file order, at most
// min(entries.size(), manifest_entry_room); give manifest_entry_room.
manifest_result parse_manifest(std::string_view bytes, manifest_header& header, std::span<manifest_entry> entries);

}  // namespace vortaline::updater
