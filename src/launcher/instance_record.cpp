/*
 * Turns the bytes of one record into a port and token, or nothing when any part departs from the
 * exact form, so a partly written record is refused as a whole.
 */
#include "launcher/instance_record.h"

#include "launcher/hand_off_protocol.h"

namespace vortaline::launcher {

std::optional<instance_record> parse_instance_record(std::string_view bytes) {
  if (bytes.size() > instance_record_limit) return std::nullopt;
  std::size_t first_lf = bytes.find('\n');
  if (first_lf == std::string_view::npos || first_lf == 0) return std::nullopt;
  std::uint32_t port = 0;
  for (char c : bytes.substr(0, first_lf)) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after each digit, so the value cannot overflow; "00080" gives 80.
    if (port > 65535) return std::nullopt;
  }
  if (port == 0) return std::nullopt;
  std::string_view rest = bytes.substr(first_lf + 1);
  // Exactly 33 bytes must remain, which rules out a missing last LF, a CR or trailing data.
  if (rest.size() != token_length + 1 || rest.back() != '\n') return std::nullopt;
  std::string_view token = rest.substr(0, token_length);
  if (!is_token(token)) return std::nullopt;
  return instance_record{static_cast<std::uint16_t>(port), std::string(token)};
}

}  // namespace vortaline::launcher
