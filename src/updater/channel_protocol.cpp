/*
 * Translates between the channel's typed values and its text lines, and holds the rule for which
 * event may follow which. The tables at the top drive both directions: encode_event looks a kind
 * up by number and parse_event by name, so the two agree as long as the rows do. Encoders write
 * the line with its LF and a NUL and return 0 on failure; parsers expect the line without the LF.
 * next_phase keeps no state of its own, so the caller must hold the current phase and store the
 * one returned.
 */
#include "updater/channel_protocol.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "updater/format_values.h"

namespace vortaline::updater {
namespace {

enum class argument_kind { none, number, reason, error_class };

// The argument column decides both what encode_event accepts as a value and what parse_event
// expects after the name.
struct kind_entry {
  event_kind kind;
  std::string_view name;
  argument_kind argument;
};

// In kind order: parse_event tries the names in this order.
constexpr std::array<kind_entry, 14> kinds = {{
    {event_kind::uac_refused, "UAC-RECUSADO", argument_kind::none},
    {event_kind::no_permission, "SEM-PERMISSAO", argument_kind::none},
    {event_kind::elevation_failed, "ELEVACAO-FALHOU", argument_kind::number},
    {event_kind::failed, "FALHOU", argument_kind::reason},
    {event_kind::ready_to_swap, "PRONTO-PARA-TROCAR", argument_kind::none},
    {event_kind::in_use, "EM-USO", argument_kind::none},
    {event_kind::undone, "DESFEITO", argument_kind::error_class},
    {event_kind::applied, "APLICADO", argument_kind::none},
    {event_kind::committed, "CONCLUIDO", argument_kind::none},
    {event_kind::reverted, "REVERTIDO", argument_kind::none},
    {event_kind::kept, "MANTIDO", argument_kind::none},
    {event_kind::commit, "COMMIT", argument_kind::none},
    {event_kind::undo, "DESFAZER", argument_kind::none},
    {event_kind::keep, "MANTER", argument_kind::none},
}};

// A reason's value is its position counted from 1: ASSINATURA is 1, HASH is 7, REVERSAO is 12.
// Only the name travels in the line, so reordering the table changes the number that a name stands
// for.
constexpr std::array<std::string_view, 12> reason_names = {"ASSINATURA", "SEM_CHAVE", "MANIFESTO", "DOWNGRADE",
                                                           "BASE",       "VALIDADE",  "HASH",      "COPIA",
                                                           "PREPARO",    "SEM_ACESSO", "JOURNAL",  "REVERSAO"};
constexpr std::array<std::string_view, 3> class_names = {"VIOLACAO", "DISCO", "SUMIU"};

// Indexed directly by the numeric value of channel_role, so known_role must be checked before any
// lookup.
constexpr std::array<std::string_view, 3> role_names = {"", "ORQUESTRADOR", "APLICADOR"};

// Kinds are numbered from 1 and row k - 1 holds kind k, so the table must follow the numbering of
// event_kind without gaps. A number outside 1 to 14 gives null, which callers must test.
const kind_entry* find_kind(event_kind kind) {
  int k = static_cast<int>(kind);
  if (k < 1 || k > static_cast<int>(kinds.size())) return nullptr;
  return &kinds[static_cast<std::size_t>(k - 1)];
}

bool known_role(channel_role role) { return role == channel_role::orchestrator || role == channel_role::applier; }

// Zero when equal. Runs over the whole common length and folds the lengths in, whatever the
// first difference.
unsigned difference_of(std::string_view received, std::string_view expected) {
  std::size_t common = received.size() < expected.size() ? received.size() : expected.size();
  // The length flag is needed because the loop sees only the common part: for "abc" against "ab"
  // both compared bytes match, and the result is 1 from the lengths alone.
  unsigned difference = received.size() == expected.size() ? 0u : 1u;
  for (std::size_t k = 0; k < common; ++k) {
    difference |= static_cast<unsigned char>(received[k]) ^ static_cast<unsigned char>(expected[k]);
  }
  return difference;
}

// The value of `name` in `names` (1-based), or 0.
template <std::size_t N>
std::uint64_t named_value(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::size_t k = 0; k < N; ++k) {
    if (names[k] == name) return k + 1;
  }
  return 0;
}

bool is_code_byte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

}  // namespace

std::size_t encode_hello(channel_role role, std::string_view secret, char* out, std::size_t capacity) {
  if (capacity == 0) return 0;
  // Emptied first, so that each later refusal leaves an empty string in the buffer; a capacity of
  // 0 has to return before this write.
  out[0] = 0;
  if (!known_role(role) || !is_lower_hex(secret, secret_length)) return 0;
  std::string_view role_name = role_names[static_cast<std::size_t>(role)];
  int length = std::snprintf(out, capacity, "%.*s\n%.*s\n%.*s\n", static_cast<int>(hello_header.size()),
                             hello_header.data(), static_cast<int>(secret.size()), secret.data(),
                             static_cast<int>(role_name.size()), role_name.data());
  // snprintf returns the length the whole text needs, not what it wrote, so a length equal to the
  // capacity already means the text was cut to make room for the NUL.
  if (length <= 0 || static_cast<std::size_t>(length) >= capacity) {
    out[0] = 0;
    return 0;
  }
  return static_cast<std::size_t>(length);
}

bool check_hello(std::string_view line1, std::string_view line2, std::string_view line3, std::string_view expected,
                 channel_role role) {
  // An expected secret of the wrong form refuses every client, before anything received is
  // compared.
  if (!known_role(role) || !is_lower_hex(expected, secret_length)) return false;
  // The three results are joined with OR rather than tested one by one, so all lines are compared
  // even when the first is wrong and the time taken does not tell which one differed.
  unsigned difference = difference_of(line1, hello_header);
  difference |= difference_of(line2, expected);
  difference |= difference_of(line3, role_names[static_cast<std::size_t>(role)]);
  return difference == 0;
}

hello_reply parse_hello_reply(std::string_view line) {
  if (line.size() > reply_line_limit) return hello_reply::invalid;
  if (line == "ACEITO") return hello_reply::accepted;
  constexpr std::string_view refused = "RECUSADO ";
  if (!line.starts_with(refused)) return hello_reply::invalid;
  // The code after the space needs 1 to 32 lowercase letters, digits or hyphens: "RECUSADO em-uso"
  // is a refusal, while "RECUSADO" alone or "RECUSADO Uso" is invalid. The code is only checked;
  // the caller learns that it was refused, not why.
  std::string_view code = line.substr(refused.size());
  if (code.empty() || code.size() > 32) return hello_reply::invalid;
  for (char c : code) {
    if (!is_code_byte(c)) return hello_reply::invalid;
  }
  return hello_reply::refused;
}

std::size_t encode_event(event_kind kind, std::uint64_t value, char* out, std::size_t capacity) {
  if (capacity == 0) return 0;
  out[0] = 0;
  const kind_entry* entry = find_kind(kind);
  if (entry == nullptr) return 0;
  const int name_length = static_cast<int>(entry->name.size());
  // Stays negative unless a case below formats a line, so the check after the switch also catches
  // an argument kind that matches no case.
  int length = -1;
  switch (entry->argument) {
    case argument_kind::none:
      // A value given to a kind that carries none is refused rather than silently dropped.
      if (value != 0) return 0;
      length = std::snprintf(out, capacity, "%.*s\n", name_length, entry->name.data());
      break;
    case argument_kind::number:
      if (value > max_event_number) return 0;
      length = std::snprintf(out, capacity, "%.*s %llu\n", name_length, entry->name.data(),
                             static_cast<unsigned long long>(value));
      break;
    case argument_kind::reason:
    case argument_kind::error_class: {
      bool reason = entry->argument == argument_kind::reason;
      std::size_t count = reason ? reason_names.size() : class_names.size();
      // Value 0 is refused too, which keeps value - 1 inside the table. For example, failed with 7
      // becomes "FALHOU HASH" and undone with 2 becomes "DESFEITO DISCO", each followed by an LF.
      if (value < 1 || value > count) return 0;
      std::string_view argument = reason ? reason_names[value - 1] : class_names[value - 1];
      length = std::snprintf(out, capacity, "%.*s %.*s\n", name_length, entry->name.data(),
                             static_cast<int>(argument.size()), argument.data());
      break;
    }
  }
  // The length includes the LF, and event_line_limit applies even when the caller's buffer is
  // larger.
  if (length <= 0 || static_cast<std::size_t>(length) >= capacity ||
      static_cast<std::size_t>(length) > event_line_limit) {
    out[0] = 0;
    return 0;
  }
  return static_cast<std::size_t>(length);
}

std::optional<channel_event> parse_event(std::string_view line) {
  if (line.empty() || line.size() > event_line_limit) return std::nullopt;
  for (const kind_entry& entry : kinds) {
    if (!line.starts_with(entry.name)) continue;
    if (entry.argument == argument_kind::none) {
      // A name without an argument must fill the whole line, so "APLICADO" is an event and
      // "APLICADO x" is not.
      if (line.size() == entry.name.size()) return channel_event{entry.kind, 0};
      continue;
    }
    // The size is compared first so that the index stays inside the line. A kind that needs an
    // argument is not accepted without one: "FALHOU" alone matches no row.
    if (line.size() == entry.name.size() || line[entry.name.size()] != ' ') continue;
    // Exactly one space is removed. With two, the argument of "FALHOU  HASH" starts with a space,
    // is found in no table and the line is rejected.
    std::string_view argument = line.substr(entry.name.size() + 1);
    std::uint64_t value = 0;
    switch (entry.argument) {
      case argument_kind::number:
        if (!parse_bounded_decimal(argument, max_event_number, value)) return std::nullopt;
        break;
      case argument_kind::reason:
        value = named_value(reason_names, argument);
        break;
      case argument_kind::error_class:
        value = named_value(class_names, argument);
        break;
      case argument_kind::none:
        break;
    }
    // Zero means an unknown name for reasons and classes, but it is a valid value for a number,
    // hence the exception.
    if (entry.argument != argument_kind::number && value == 0) return std::nullopt;
    return channel_event{entry.kind, value};
  }
  return std::nullopt;
}

// The same rule serves sender and receiver, so both sides move through the same phases. A complete
// update runs from started by PRONTO-PARA-TROCAR to ready, by APLICADO to applied, by COMMIT to
// committing and by CONCLUIDO to ended. An empty result means the event is not allowed now, and
// the caller's phase should stay as it is.
std::optional<channel_phase> next_phase(channel_phase phase, event_kind kind) {
  switch (phase) {
    case channel_phase::started:
      switch (kind) {
        case event_kind::uac_refused:
        case event_kind::no_permission:
        case event_kind::elevation_failed:
        case event_kind::failed:
          return channel_phase::ended;
        case event_kind::ready_to_swap:
          return channel_phase::ready;
        default:
          return std::nullopt;
      }
    case channel_phase::ready:
      if (kind == event_kind::in_use || kind == event_kind::undone) return channel_phase::ended;
      if (kind == event_kind::applied) return channel_phase::applied;
      return std::nullopt;
    case channel_phase::applied:
      if (kind == event_kind::commit) return channel_phase::committing;
      if (kind == event_kind::undo) return channel_phase::undoing;
      if (kind == event_kind::keep) return channel_phase::keeping;
      return std::nullopt;
    case channel_phase::committing:
      // MANTIDO also ends an ordered commit, so a receiver must look at the event itself and not
      // take the ended phase as proof of a commit.
      if (kind == event_kind::committed || kind == event_kind::kept) return channel_phase::ended;
      return std::nullopt;
    case channel_phase::undoing:
      // FALHOU is accepted here as well as in the started phase, so its meaning depends on the
      // phase in which it arrives.
      if (kind == event_kind::failed || kind == event_kind::reverted) return channel_phase::ended;
      return std::nullopt;
    case channel_phase::keeping:
      if (kind == event_kind::kept) return channel_phase::ended;
      return std::nullopt;
    case channel_phase::ended:
      break;
  }
  return std::nullopt;
}

// The view points into the constant table and stays valid for the whole run; an unknown kind gives
// an empty one.
std::string_view event_name(event_kind kind) {
  const kind_entry* entry = find_kind(kind);
  return entry == nullptr ? std::string_view{} : entry->name;
}

}  // namespace vortaline::updater
