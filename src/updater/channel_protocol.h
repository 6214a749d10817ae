#pragma once
// The line protocol between the orchestrator and the two processes it talks to: the status
// connection to the desktop application and the applier connection to the applier.
//
//   hello        "VORTALINE-ATUALIZAR 1\n" <secret>\n <role>\n      (connecting side)
//   hello reply  "ACEITO" | "RECUSADO <code>", LF                   (listening side)
//   event        <name>[ <number> | <reason> | <class>], LF         (at most 96 bytes with the LF)
//
// The phase rule says which event may follow which on the applier connection; both sides apply
// it, so an event out of order is refused the same way wherever it is noticed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "updater/io_error_class.h"

namespace vortaline::updater {

enum class channel_role : int { orchestrator = 1, applier = 2 };

enum class event_kind : int {
  uac_refused = 1,       // "UAC-RECUSADO"
  no_permission = 2,     // "SEM-PERMISSAO"
  elevation_failed = 3,  // "ELEVACAO-FALHOU" <number>
  failed = 4,            // "FALHOU" <reason>
  ready_to_swap = 5,     // "PRONTO-PARA-TROCAR"
  in_use = 6,            // "EM-USO"
  undone = 7,            // "DESFEITO" <class>
  applied = 8,           // "APLICADO"
  committed = 9,         // "CONCLUIDO"
  reverted = 10,         // "REVERTIDO"
  kept = 11,             // "MANTIDO"
  commit = 12,           // "COMMIT"    order
  undo = 13,             // "DESFAZER"  order
  keep = 14,             // "MANTER"    order
};

// The argument of FALHOU.
enum class failure_reason : int {
  signature = 1,   // "ASSINATURA"
  no_key = 2,      // "SEM_CHAVE" (in the vocabulary; a wrong key identifier is reported as ASSINATURA)
  manifest = 3,    // "MANIFESTO"
  downgrade = 4,   // "DOWNGRADE"
  base = 5,        // "BASE"
  validity = 6,    // "VALIDADE"
  hash = 7,        // "HASH"
  copy = 8,        // "COPIA"
  preparation = 9, // "PREPARO"
  no_access = 10,  // "SEM_ACESSO"
  journal = 11,    // "JOURNAL"
  reversal = 12,   // "REVERSAO"
};

// The argument of DESFEITO is the io_error_class that made the swap be undone.

struct channel_event {
  event_kind kind = event_kind::failed;
  std::uint64_t value = 0;  // 0 for kinds without argument; the number, reason or class otherwise
  friend bool operator==(const channel_event&, const channel_event&) = default;
};

inline constexpr std::string_view hello_header = "VORTALINE-ATUALIZAR 1";
inline constexpr std::size_t secret_length = 32;
inline constexpr std::size_t hello_capacity = 128;
inline constexpr std::size_t event_line_limit = 96;    // bytes of an event line, its LF included
inline constexpr std::size_t reply_line_limit = 96;    // characters of a hello reply
inline constexpr std::size_t event_capacity = 100;     // send_event's buffer
inline constexpr std::uint64_t max_event_number = 4294967295u;

// The hello for `role` with `secret` (32 lowercase hex digits); its length (a NUL follows), or 0
// for an unknown role, a malformed secret or no room.
std::size_t encode_hello(channel_role role, std::string_view secret, char* out, std::size_t capacity);

// The three received hello lines against the expected secret and role. Every comparison runs over
// every byte whatever the first difference, and all three always run, so the time taken tells a
// guessing client nothing. False too when `expected` is not 32 lowercase hex digits.
bool check_hello(std::string_view line1, std::string_view line2, std::string_view line3, std::string_view expected,
                 channel_role role);

enum class hello_reply : int { accepted = 1, refused = 3, invalid = -1 };

// A reply line without its LF: exactly "ACEITO", or "RECUSADO " and a code of 1..32 of a-z 0-9 "-".
hello_reply parse_hello_reply(std::string_view line);

// The event line with its LF (a NUL follows); its length, or 0 (buffer emptied) for an unknown
// kind, a value its argument does not allow, or more than min(capacity - 1, 96) bytes.
std::size_t encode_event(event_kind kind, std::uint64_t value, char* out, std::size_t capacity);

// An event line without its LF; nothing when malformed.
std::optional<channel_event> parse_event(std::string_view line);

// Where the applier connection stands. The numbers are the ones the log names.
enum class channel_phase : int {
  started = 0,     // the applier's first event: PRONTO-PARA-TROCAR, or a refusal or failure
  ready = 1,       // after PRONTO-PARA-TROCAR: EM-USO, DESFEITO or APLICADO
  applied = 2,     // after APLICADO: the order
  committing = 3,  // after COMMIT: CONCLUIDO or MANTIDO
  undoing = 4,     // after DESFAZER: REVERTIDO or FALHOU
  keeping = 5,     // after MANTER: MANTIDO
  ended = 6,       // nothing more may come
};

// The phase after `kind` arrives in `phase`, or nothing when the kind may not come then.
std::optional<channel_phase> next_phase(channel_phase phase, event_kind kind);

// The name of a kind on the wire; empty for an unknown kind.
std::string_view event_name(event_kind kind);

}  // namespace vortaline::updater
