#pragma once
// The update intent: the desktop application's order to install a staged update.
//
//   VORTALINE-INTENCAO 1
//   buildid <decimal>
//   versao <dotted version>
//   preparo <absolute Windows path, UTF-8>     staging folder
//   resultado <absolute Windows path, UTF-8>   outcome record
//   pendente <absolute Windows path, UTF-8>    confirmation file
//   porta <1..65535>
//   segredo <32 lowercase hex digits>
//   pid_jvm <1..4294967295>
//   pid_x86 <0..4294967295>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vortaline::updater {

inline constexpr std::string_view intent_header_line = "VORTALINE-INTENCAO 1";
inline constexpr std::size_t intent_max_bytes = 4096;
// A file is read whole only up to this size; one byte more still reaches the parser (TAMANHO),
// anything larger is unreadable.
inline constexpr std::size_t intent_file_read_limit = intent_max_bytes + 1;
// Room for the UTF-16 form of one path value: one unit more than a valid path may have.
inline constexpr std::size_t intent_path_room = 241;
inline constexpr std::size_t intent_secret_digits = 32;

enum class intent_result : int {
  ok = 0,
  tamanho = -1,
  caractere = -2,
  utf8 = -3,
  sem_lf_final = -4,
  cabecalho = -5,
  campo = -6,
  buildid = -7,
  versao = -8,
  caminho = -9,
  porta = -10,
  segredo = -11,
  pid_jvm = -12,
  pid_x86 = -13,
  linhas = -14,
  // Reading the file failed or it was too large: not a parse result, so it has no name in the
  // table; the orchestrator logs it as ILEGIVEL.
  unreadable = -100,
};

// "OK", "TAMANHO", ...; "DESCONHECIDO" for any value outside the table (unreadable included).
const char* intent_error_name(int result);
inline const char* intent_error_name(intent_result r) { return intent_error_name(static_cast<int>(r)); }

// Spans point into the parsed bytes, which must outlive them.
struct intent {
  std::uint64_t buildid = 0;
  std::string_view versao;
  std::string_view preparo;
  std::string_view resultado;
  std::string_view pendente;
  std::uint16_t porta = 0;
  char segredo[intent_secret_digits + 1] = {};
  std::uint32_t pid_jvm = 0;
  std::uint32_t pid_x86 = 0;
};

intent_result parse_intent(std::string_view bytes, intent& out);

// Reads at most `limit` bytes of the file at `path` into `bytes`; false when the file cannot be
// opened or read. `whole` tells whether the end of the file was reached within the limit.
using intent_file_reader =
    std::function<bool(std::u16string_view path, std::size_t limit, std::vector<char>& bytes, bool& whole)>;

// Checks the path, reads the file through `read` and parses it. On success `out` points into
// `buffer`; on failure the buffer is released.
intent_result load_intent(std::u16string_view path, const intent_file_reader& read, std::vector<char>& buffer,
                          intent& out);

// The same on the real file system (Windows).
intent_result read_intent_file(std::u16string_view path, std::vector<char>& buffer, intent& out);

}  // namespace vortaline::updater
