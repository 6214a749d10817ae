#include "launcher/file_batch.h"

#include "common/text.h"

namespace vortaline::launcher {

bool utf16_to_utf8_strict(std::u16string_view text, std::string& out) {
  out.clear();
  for (std::size_t k = 0; k < text.size(); ++k) {
    char16_t c = text[k];
    if (c == 0 || (c >= 0xDC00 && c <= 0xDFFF)) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (k + 1 >= text.size() || text[k + 1] < 0xDC00 || text[k + 1] > 0xDFFF) return false;
      ++k;
    }
  }
  out = utf16_to_utf8(text);  // exact for text without unpaired surrogates
  return true;
}

void add_to_batch(file_batch& batch, std::optional<std::u16string_view> full_path) {
  if (!full_path) {
    ++batch.not_transportable;
    return;
  }
  // Over the limit is decided before the conversion: the 1,001st argument is over the limit
  // even when it could not have travelled anyway.
  if (batch.accepted() >= files_per_call) {
    ++batch.over_limit;
    return;
  }
  // A path holding CR or LF could not be framed on the wire and would make the whole list
  // unencodable; it is left out like any other path that cannot travel.
  std::string utf8;
  if (full_path->empty() || !utf16_to_utf8_strict(*full_path, utf8) ||
      utf8.find_first_of("\r\n") != std::string::npos) {
    ++batch.not_transportable;
    return;
  }
  batch.paths.push_back(std::move(utf8));
}

}  // namespace vortaline::launcher
