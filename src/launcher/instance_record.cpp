#include "launcher/instance_record.h"

#include "common/text.h"
#include "launcher/hand_off_protocol.h"

namespace vortaline::launcher {
namespace {

bool ends_with_ignoring_case(std::u16string_view text, std::u16string_view suffix) {
  if (text.size() < suffix.size()) return false;
  text = text.substr(text.size() - suffix.size());
  for (std::size_t k = 0; k < suffix.size(); ++k) {
    if (ascii_lower(text[k]) != ascii_lower(suffix[k])) return false;
  }
  return true;
}

}  // namespace

std::optional<std::uint32_t> instance_record_pid(std::u16string_view file_name) {
  std::size_t digits = 0;
  std::uint64_t value = 0;
  while (digits < file_name.size() && file_name[digits] >= u'0' && file_name[digits] <= u'9') {
    value = value * 10 + (file_name[digits] - u'0');
    if (++digits > 10) return std::nullopt;
  }
  if (digits == 0 || value > 0xFFFFFFFFu) return std::nullopt;
  std::u16string_view rest = file_name.substr(digits);
  if (rest.size() != 4 || !ends_with_ignoring_case(rest, u".txt")) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::optional<instance_record> parse_instance_record(std::string_view bytes) {
  if (bytes.size() > instance_record_limit) return std::nullopt;
  std::size_t first_lf = bytes.find('\n');
  if (first_lf == std::string_view::npos || first_lf == 0) return std::nullopt;
  std::uint32_t port = 0;
  for (char c : bytes.substr(0, first_lf)) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
    if (port > 65535) return std::nullopt;
  }
  if (port == 0) return std::nullopt;
  std::string_view rest = bytes.substr(first_lf + 1);
  if (rest.size() != token_length + 1 || rest.back() != '\n') return std::nullopt;
  std::string_view token = rest.substr(0, token_length);
  if (!is_token(token)) return std::nullopt;
  return instance_record{static_cast<std::uint16_t>(port), std::string(token)};
}

bool is_product_runtime_path(std::u16string_view image_path) {
  return ends_with_ignoring_case(image_path, u"\\runtime\\bin\\javaw.exe") ||
         ends_with_ignoring_case(image_path, u"\\runtime-x86\\bin\\javaw.exe");
}

}  // namespace vortaline::launcher
