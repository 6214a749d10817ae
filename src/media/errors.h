#pragma once
// The converter's error model: every routine returns 0 or one of these codes, the first error
// of a run is kept with its HRESULT and message, and the run ends with one "erro" line and the
// code as its exit code.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "media/platform/hresult.h"

namespace vortaline::media {

enum error_code : int {
  ok = 0,
  err_uso = 2,
  err_sem_media_foundation = 3,
  err_sem_codificador_h264 = 4,
  err_sem_codificador_aac = 5,
  err_sem_decodificador = 6,
  err_entrada_ilegivel = 7,
  err_saida_nao_gravou = 8,
  err_cancelado = 9,
  err_prazo = 10,
  err_sem_decodificador_imagem = 11,
  err_interno = 12,
  err_sem_trilha = 13,
  err_saida_reprovada = 14,
  err_cofre = 15,
};

// The message buffer: at most 699 bytes of text and the NUL.
constexpr std::size_t error_message_capacity = 700;

struct error_record {
  int code = 0;
  std::uint32_t hresult = 0;
  char message[error_message_capacity] = {};
};

// The name an "erro" line carries for a code ("INTERNO" for any number outside the table).
const char* error_name(int code);

// The text appended to messages recorded with this HRESULT, or nullptr.
const char* windows_error_text(std::uint32_t hresult);

// Keeps the first error of the run: when one is pending, changes nothing and returns its code.
// Otherwise formats the message (printf rules, cut to 699 bytes), appends " (text)" for the
// HRESULT when the table has one and it fits, and returns `code`.
int record_error(int code, std::uint32_t hresult, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Forgets the pending error (the capability probe handles its own errors; the forced ends
// replace it with theirs).
void clear_pending_error();
bool error_pending();
int pending_error_code();
// A copy of the recorded error (code 0 when none is pending).
error_record current_error();

// Fills `record` as record_error would, without touching the run's error state.
void format_error_record(error_record& record, int code, std::uint32_t hresult, const char* message);

// Prints the pending error's line once per process; later calls print nothing.
void emit_error_line();
// Prints `record`'s line unless an "erro" line was printed already (the forced ends use it so
// that they never write into the state the main thread may be changing).
void emit_error_record(const error_record& record);

// The line without "\n": "erro NAME 0xHHHHHHHH message", line breaks in the message made spaces.
std::size_t format_error_line(const error_record& record, char* buffer, std::size_t capacity);

// For tests: forget everything, the printed mark included.
void reset_error_state_for_tests();

}  // namespace vortaline::media
