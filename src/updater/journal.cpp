#include "updater/journal.h"

#include <algorithm>
#include <cstring>

#include "common/sha256.h"
#include "updater/path_rules.h"

namespace vortaline::updater {
namespace {

constexpr std::string_view state_names[] = {"PREPARADO", "COMPROMETIDO", "APLICADO",
                                            "CONCLUIDO", "REVERTIDO",    "REVERTENDO"};
constexpr std::string_view operation_names[] = {"substituir", "adicionar", "remover"};
constexpr std::string_view state_prefix = "ESTADO ";
constexpr std::string_view no_hash = "-";
constexpr std::string_view seal_prefix = "FIM ";
constexpr std::size_t digest_hex_length = 64;
constexpr std::size_t seal_capacity = 80;  // "FIM 4097 " and 64 hex digits and LF

bool is_line_byte(char c) { return c == '\n' || (c >= 0x20 && c <= 0x7E); }

// One entry line without its LF: operation, space, path, space, hash or "-".
bool parse_entry_line(std::string_view line, journal_entry& entry) {
  std::size_t spaces = 0;
  for (char c : line) spaces += (c == ' ');
  // Exactly two spaces guarantee that both finds below succeed; a line whose path contains a space
  // is therefore refused.
  if (spaces != 2) return false;
  std::size_t first = line.find(' ');
  std::size_t second = line.find(' ', first + 1);
  std::string_view operation = line.substr(0, first);
  std::string_view path = line.substr(first + 1, second - first - 1);
  std::string_view third = line.substr(second + 1);
  int code = -1;
  for (int k = 0; k < 3; ++k) {
    if (operation == operation_names[k]) code = k;
  }
  if (code < 0 || !check_manifest_path(path)) return false;
  const auto kind = static_cast<journal_operation>(code);
  // A removal must carry "-", and the other two operations a digest, so a line with the wrong kind
  // of third part is refused.
  if (kind == journal_operation::remover) {
    if (third != no_hash) return false;
    entry = {kind, path, {}};
  } else {
    if (!is_lower_hex_digest(third)) return false;
    entry = {kind, path, third};
  }
  return true;
}

// Whether two entries name the same file for Windows: paths that differ only in letter case. The
// paths are ASCII, so folding A-Z is the whole of Windows' comparison for them.
bool has_case_twins(std::span<const journal_entry> entries) {
  // Folds case the way the neighbour comparison below must also see it; if the two differed, twins
  // could be sorted apart and missed.
  auto folded_less = [](std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
      if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
      return x < y;
    });
  };
  std::vector<std::string_view> paths;
  paths.reserve(entries.size());
  for (const journal_entry& entry : entries) paths.push_back(entry.path);
  // Sorting without regard to case puts twins such as "App/a.dll" and "app/A.dll" side by side, so
  // comparing neighbours is enough.
  std::sort(paths.begin(), paths.end(), folded_less);
  for (std::size_t k = 1; k < paths.size(); ++k) {
    if (same_path_ignoring_case(paths[k - 1], paths[k])) return true;
  }
  return false;
}

// The seal's line without its LF: "FIM", the number of entry lines of `body`, and the SHA-256 of
// `body` in lowercase hex. `body` is the state line and the entry lines, each ending with LF.
std::string seal_line(std::string_view body) {
  std::size_t lines = 0;
  for (char c : body) lines += (c == '\n');
  std::string line(seal_prefix);
  line += std::to_string(lines ? lines - 1 : 0);
  line += ' ';
  line += sha256_hex(body);
  return line;
}

}  // namespace

std::string journal_seal(std::string_view body) { return seal_line(body) + '\n'; }

bool is_lower_hex_digest(std::string_view text) {
  if (text.size() != digest_hex_length) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string_view journal_state_name(journal_state state) {
  // Must come before the lookup, as other states have no entry in the table.
  if (!is_written_state(state)) return {};
  return state_names[static_cast<int>(state)];
}

journal_state parse_state_line(const char* bytes, std::size_t length) {
  // Nothing after the first LF is looked at, so the start of a journal is enough. With a length of
  // zero the pointer is not touched.
  const void* lf = length ? std::memchr(bytes, '\n', length) : nullptr;
  if (!lf) return journal_state::unreadable;
  std::string_view line(bytes, static_cast<std::size_t>(static_cast<const char*>(lf) - bytes));
  if (line.size() < state_prefix.size() + 1 || line.substr(0, state_prefix.size()) != state_prefix) {
    return journal_state::unreadable;
  }
  std::string_view name = line.substr(state_prefix.size());
  for (int k = 0; k < 6; ++k) {
    // The whole name must match: "ESTADO APLICADO" leaves "APLICADO", which is index 2.
    if (name == state_names[k]) return static_cast<journal_state>(k);
  }
  return journal_state::unreadable;
}

bool parse_journal(std::string_view text, std::size_t capacity, journal_state& state, std::vector<journal_entry>& entries) {
  entries.clear();
  state = journal_state::unreadable;
  if (text.empty() || text.back() != '\n') return false;
  for (char c : text) {
    if (!is_line_byte(c)) return false;
  }
  // The last line seals everything before it: a journal cut short, lengthened or changed in any
  // byte fails here and is never trusted.
  const std::size_t seal_at = text.size() >= 2 ? text.rfind('\n', text.size() - 2) : std::string_view::npos;
  if (seal_at == std::string_view::npos) return false;
  const std::string_view seal = text.substr(seal_at + 1, text.size() - seal_at - 2);
  text = text.substr(0, seal_at + 1);
  if (seal != seal_line(text)) return false;
  journal_state parsed_state = parse_state_line(text.data(), text.size());
  if (parsed_state == journal_state::unreadable) return false;
  std::size_t at = text.find('\n') + 1;
  while (at < text.size()) {
    std::size_t lf = text.find('\n', at);
    std::string_view line = text.substr(at, lf - at);
    at = lf + 1;
    if (line.empty() || entries.size() >= capacity) return false;
    journal_entry entry;
    if (!parse_entry_line(line, entry)) return false;
    entries.push_back(entry);
  }
  if (has_case_twins(entries)) {
    entries.clear();
    return false;
  }
  state = parsed_state;
  return true;
}

std::size_t encode_journal(journal_state state, std::span<const journal_entry> entries, char* buffer,
                           std::size_t capacity) {
  if (!is_written_state(state) || capacity == 0) return 0;
  std::size_t length = 0;
  auto append = [&](std::string_view piece) {
    if (piece.size() > capacity - length) return false;
    std::memcpy(buffer + length, piece.data(), piece.size());
    length += piece.size();
    return true;
  };
  if (has_case_twins(entries)) return 0;
  if (!append(state_prefix) || !append(state_names[static_cast<int>(state)]) || !append("\n")) return 0;
  for (const journal_entry& entry : entries) {
    const int operation = static_cast<int>(entry.operation);
    if (operation < 0 || operation > 2 || !check_manifest_path(entry.path)) return 0;
    bool removes = entry.operation == journal_operation::remover;
    if (removes ? !entry.hash.empty() : !is_lower_hex_digest(entry.hash)) return 0;
    if (!append(operation_names[operation]) || !append(" ") || !append(entry.path) || !append(" ") ||
        !append(removes ? no_hash : entry.hash) || !append("\n")) {
      return 0;
    }
  }
  if (!append(journal_seal(std::string_view(buffer, length)))) return 0;
  return length;
}

std::size_t journal_encoding_capacity(std::span<const journal_entry> entries) {
  std::size_t capacity = 64 + seal_capacity;
  for (const journal_entry& entry : entries) capacity += entry.path.size() + 80;
  return capacity;
}

bool damaged_journal_shows_applied(std::string_view text, std::string_view version_path, bool novo_empty,
                                   const std::function<bool(std::string_view path, std::string_view hash)>& installed_matches) {
  if (!novo_empty || parse_state_line(text.data(), text.size()) != journal_state::aplicado) return false;
  bool version_confirmed = false;
  std::size_t at = text.find('\n') + 1;
  // Only whole lines count: one cut short has lost its end.
  for (std::size_t lf = text.find('\n', at); lf != std::string_view::npos; at = lf + 1, lf = text.find('\n', at)) {
    journal_entry entry;
    if (!parse_entry_line(text.substr(at, lf - at), entry) || entry.hash.empty()) continue;
    if (!installed_matches(entry.path, entry.hash)) return false;
    version_confirmed = version_confirmed || entry.path == version_path;
  }
  return version_confirmed;
}

gate_decision state_blocks_start(journal_state state) {
  // These two states mean a swap was left midway. The other written states and none leave the gate
  // open, and a value that is neither counts as unreadable.
  if (state == journal_state::comprometido || state == journal_state::revertendo) return gate_decision::interrupted;
  if (state != journal_state::none && !is_written_state(state)) return gate_decision::unreadable;
  return gate_decision::open;
}

}  // namespace vortaline::updater
