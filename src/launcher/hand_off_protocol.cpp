/*
 * Builds the outgoing messages and judges the incoming lines, working on memory alone. Both
 * message encoders check the token's length and share encode_with_lines, which writes the leading
 * lines and lets encode_file_list fill the rest of the same buffer; put guards each write. An
 * encoder reports failure by returning 0, and the buffer may then hold part of a message.
 */
#include "launcher/hand_off_protocol.h"

#include <cstdio>
#include <cstring>

namespace vortaline::launcher {
namespace {

constexpr std::size_t reply_line_limit = 64;  // a reply of 64 bytes or more is unrecognised

std::size_t paths_size(std::span<const std::string> paths) {
  std::size_t total = 0;
  for (const std::string& p : paths) total += p.size() + 1;
  return total;
}

// Appends `text` at out[at..); false when it would leave no room for the NUL.
bool put(char* out, std::size_t size, std::size_t& at, std::string_view text) {
  // Needs at < size, which each success preserves, so the subtraction cannot wrap. With size 10
  // and at 4, five bytes fit and the NUL lands at index 9; six are refused.
  if (text.size() >= size - at) return false;
  std::memcpy(out + at, text.data(), text.size());
  at += text.size();
  out[at] = 0;
  return true;
}

std::size_t encode_with_lines(std::string_view first, std::string_view second, std::span<const std::string> paths,
                              char* out, std::size_t size) {
  if (size == 0) return 0;
  std::size_t at = 0;
  // An empty `first` drops its line altogether, so the readiness answer begins with the token.
  if (!first.empty() && (!put(out, size, at, first) || !put(out, size, at, "\n"))) return 0;
  if (!put(out, size, at, second) || !put(out, size, at, "\n")) return 0;
  std::size_t list = encode_file_list(paths, out + at, size - at);
  if (list == 0) return 0;
  return at + list;
}

}  // namespace

// The header, token and count lines take at most 18 + 33 + 5 bytes with their LFs, so the fixed
// 128 covers them and the NUL.
std::size_t open_request_capacity(std::span<const std::string> paths) { return 128 + paths_size(paths) + 64; }
std::size_t ready_answer_capacity(std::span<const std::string> paths) { return 128 + paths_size(paths) + 34; }

std::size_t encode_file_list(std::span<const std::string> paths, char* out, std::size_t size) {
  if (paths.size() > static_cast<std::size_t>(max_list_count) || size == 0) return 0;
  char count[16];
  std::snprintf(count, sizeof count, "%d\n", static_cast<int>(paths.size()));
  std::size_t at = 0;
  if (!put(out, size, at, count)) return 0;
  for (const std::string& path : paths) {
    if (path.empty() || path.find_first_of("\r\n") != std::string::npos) return 0;
    if (!put(out, size, at, path) || !put(out, size, at, "\n")) return 0;
  }
  // Not 0 even for an empty list, which is written as "0" and LF and returns 2, so 0 stays free to
  // mean failure.
  return at;
}

std::size_t encode_open_request(std::string_view token, std::span<const std::string> paths, char* out,
                                std::size_t size) {
  if (token.size() != token_length) return 0;
  return encode_with_lines(open_request_header, token, paths, out, size);
}

std::size_t encode_ready_answer(std::string_view answer_token, std::span<const std::string> paths, char* out,
                                std::size_t size) {
  if (answer_token.size() != token_length) return 0;
  return encode_with_lines({}, answer_token, paths, out, size);
}

reply_kind parse_open_reply(std::string_view line, int count_sent) {
  if (line.size() >= reply_line_limit || line.find('\0') != std::string_view::npos) return reply_kind::unrecognised;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line == "TROCANDO") return reply_kind::swapping;
  constexpr std::string_view refused = "RECUSADO";
  // The word must end the line or be followed by a space, so "RECUSADOS" is not taken for a
  // refusal.
  if (line.starts_with(refused) && (line.size() == refused.size() || line[refused.size()] == ' ')) {
    return reply_kind::refused;
  }
  constexpr std::string_view accepted = "ACEITO ";
  if (!line.starts_with(accepted)) return reply_kind::unrecognised;
  std::size_t at = accepted.size();
  if (at >= line.size() || line[at] < '0' || line[at] > '9') return reply_kind::unrecognised;
  int value = 0;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
    int next = value * 10 + (line[at] - '0');
    // Tested at every digit, so a long number cannot overflow: "1001" stops when 100 would become
    // 1001. Leading zeros do no harm.
    if (next > max_list_count) return reply_kind::unrecognised;
    value = next;
    ++at;
  }
  // The count must be the one sent: "ACEITO 3" in reply to four paths is unrecognised, as is
  // "ACEITO 4x".
  if (at != line.size() || value != count_sent) return reply_kind::unrecognised;
  return reply_kind::accepted;
}

bool is_token(std::string_view text) {
  if (text.size() != token_length) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool same_token(std::string_view received, std::string_view expected) {
  std::size_t common = received.size() < expected.size() ? received.size() : expected.size();
  // Starting at 1 for unequal lengths makes a matching prefix fail, because the OR below never
  // clears a bit.
  unsigned difference = received.size() == expected.size() ? 0u : 1u;
  for (std::size_t k = 0; k < common; ++k) {
    difference |= static_cast<unsigned char>(received[k]) ^ static_cast<unsigned char>(expected[k]);
  }
  return difference == 0;
}

bool is_ready_header_line(std::string_view line) { return line == ready_header; }

}  // namespace vortaline::launcher
