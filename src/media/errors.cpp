/*
 * Keeps the first error of a run and turns it into the single "erro" line. record_error fills the
 * shared record and marks it pending; later calls return the first code until the mark is cleared.
 * Printing is guarded by a separate atomic mark, which clearing the pending error does not reset,
 * so a forced end with its own record and the normal exit cannot both print. Both ways of
 * recording share format_error_record, and both ways of printing share emit_error_record.
 */
#include "media/errors.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/fixed_text.h"
#include "media/protocol.h"
#include "media/system_texts.h"

namespace vortaline::media {
namespace {

struct named_code {
  int code;
  const char* name;
};
constexpr named_code error_names[] = {
    {err_uso, "USO"},
    {err_sem_media_foundation, "SEM_MEDIA_FOUNDATION"},
    {err_sem_codificador_h264, "SEM_CODIFICADOR_H264"},
    {err_sem_codificador_aac, "SEM_CODIFICADOR_AAC"},
    {err_sem_decodificador, "SEM_DECODIFICADOR"},
    {err_entrada_ilegivel, "ENTRADA_ILEGIVEL"},
    {err_saida_nao_gravou, "SAIDA_NAO_GRAVOU"},
    {err_cancelado, "CANCELADO"},
    {err_prazo, "PRAZO"},
    {err_sem_decodificador_imagem, "SEM_DECODIFICADOR_IMAGEM"},
    {err_interno, "INTERNO"},
    {err_sem_trilha, "SEM_TRILHA"},
    {err_saida_reprovada, "SAIDA_REPROVADA"},
    {err_cofre, "COFRE"},
};

struct hresult_text {
  std::uint32_t hresult;
  const char* text;
};
constexpr hresult_text windows_texts[] = {
    {e_file_not_found, "arquivo não encontrado"},
    {e_path_not_found, "pasta não encontrada"},
    {e_access_denied, "acesso negado"},
    {e_outofmemory, "memória insuficiente"},
    {e_sharing_violation, "o arquivo esta aberto em outro programa"},
    {e_disk_full, "disco cheio"},
    {wincodec_err_unknownimageformat, "formato de imagem desconhecido"},
    {wincodec_err_componentnotfound, "não há decodificador para este formato de imagem"},
    {wincodec_err_badimage, "arquivo de imagem danificado"},
    {mf_e_invalidrequest, "arquivo em formato inválido"},
    {mf_e_invalid_format, "arquivo em formato inválido"},
    {mf_e_invalidmediatype, "tipo de mídia inválido ou não aceito"},
    {mf_e_not_found, "componente não encontrado"},
    {mf_e_unsupported_format, "formato não suportado"},
    {mf_e_topo_codec_not_found, "não há codec instalado para este formato"},
    {mf_e_transform_type_not_set, "o conversor não recebeu o tipo de mídia"},
};

// The texts that name the system, from its own table.
struct system_worded_text {
  std::uint32_t hresult;
  const char* system_texts::*text;
};
constexpr system_worded_text system_worded_texts[] = {
    {mf_e_unsupported_byte_stream_type, &system_texts::unsupported_file_format},
};

// The run's error. The main thread records into it; the forced ends only read the printed mark.
error_record state;
bool pending = false;
std::atomic<bool> printed{false};

}  // namespace

const char* error_name(int code) {
  for (const auto& e : error_names)
    if (e.code == code) return e.name;
  return "INTERNO";
}

const char* windows_error_text(std::uint32_t hresult) {
  // The table holds which member to read, not a text, so the wording is fetched from
  // platform_texts() at each lookup. These entries win over the general table below.
  for (const auto& t : system_worded_texts)
    if (t.hresult == hresult) return platform_texts().*t.text;
  for (const auto& t : windows_texts)
    if (t.hresult == hresult) return t.text;
  return nullptr;
}

void format_error_record(error_record& record, int code, std::uint32_t hresult, const char* message) {
  record.code = code;
  record.hresult = hresult;
  std::snprintf(record.message, sizeof record.message, "%s", message ? message : "");
  const char* text = windows_error_text(hresult);
  std::size_t length = std::strlen(record.message);
  std::size_t text_length = text ? std::strlen(text) : 0;
  // A message that already ends with the error's own words does not repeat them.
  bool repeated = text && length >= text_length && std::strcmp(record.message + length - text_length, text) == 0;
  if (text && !repeated) {
    // The 8 covers the space, the parentheses and some slack. With "disco cheio" (11 bytes), a
    // message of 680 bytes gives 699 and gets the suffix; one of 681 stays without it, so the
    // suffix is never cut in half.
    if (length + std::strlen(text) + 8 <= error_message_capacity - 1)
      std::snprintf(record.message + length, sizeof record.message - length, " (%s)", text);
  }
}

int record_error(int code, std::uint32_t hresult, const char* format, ...) {
  // A caller can return this result directly: if a read failure recorded 7 and an outer routine
  // then reports 12, the run still ends with 7 and the first message.
  if (pending) return state.code;
  char message[error_message_capacity];
  va_list args;
  va_start(args, format);
  vformat_clipped(message, sizeof message, format, args);
  va_end(args);
  format_error_record(state, code, hresult, message);
  pending = true;
  return code;
}

// The old text stays in `state`; the readers below test `pending` first, so it is not seen again.
void clear_pending_error() { pending = false; }
bool error_pending() { return pending; }
int pending_error_code() { return pending ? state.code : 0; }

error_record current_error() {
  if (!pending) return {};
  return state;
}

std::size_t format_error_line(const error_record& record, char* buffer, std::size_t capacity) {
  if (capacity == 0) return 0;
  // Eight hex digits are printed even for zero, as in "erro PRAZO 0x00000000 ...", so the message
  // starts at a fixed distance after the name.
  int n = std::snprintf(buffer, capacity, "erro %s 0x%08lX %s", error_name(record.code),
                        static_cast<unsigned long>(record.hresult), record.message);
  if (n < 0) {
    buffer[0] = '\0';
    return 0;
  }
  // snprintf returns the length the full text would have had: with a capacity of 10 and a text of
  // 25 bytes, the length kept is 9.
  std::size_t length = static_cast<std::size_t>(n) < capacity ? static_cast<std::size_t>(n) : capacity - 1;
  for (std::size_t i = 0; i < length; ++i)
    if (buffer[i] == '\n' || buffer[i] == '\r') buffer[i] = ' ';
  return length;
}

void emit_error_record(const error_record& record) {
  // Testing and marking are one atomic step, so two threads ending the run together cannot both
  // pass. The mark is set before the write.
  if (printed.exchange(true)) return;
  char line[protocol_line_capacity];
  // One byte is held back so that the newline, which replaces the closing NUL, fits even after a
  // cut line.
  std::size_t length = format_error_line(record, line, sizeof line - 1);
  line[length++] = '\n';
  write_protocol(line, length);
}

void emit_error_line() {
  if (!pending) return;
  emit_error_record(state);
}

void reset_error_state_for_tests() {
  state = {};
  pending = false;
  printed = false;
}

}  // namespace vortaline::media
