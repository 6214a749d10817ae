/*
 * Decides from strings and bytes already in memory whether the program's location and its files
 * have the expected form. Only find_module_path calls out, through the query it is given. The byte
 * checks look at signatures and character ranges, not at whole formats, and reject input too short
 * to judge.
 */
#include "launcher/install_checks.h"

#include <vector>

namespace vortaline::launcher {

std::u16string find_module_path(const module_path_query& query) {
  for (std::uint32_t size = module_path_first_size;; size *= 2) {
    std::vector<char16_t> buffer(size);
    std::uint32_t result = query(buffer.data(), size);
    if (result == 0) return {};
    // A result equal to size means the path was cut, so only a smaller one is complete; otherwise
    // the buffer doubles.
    if (result < size) return std::u16string(buffer.data(), result);
    if (size >= 32768) return {};
  }
}

std::u16string install_folder_of(std::u16string_view module_path) {
  std::size_t cut = module_path.rfind(u'\\');
  if (cut == std::u16string_view::npos) return {};
  return std::u16string(module_path.substr(0, cut));
}

bool is_plain_folder(std::u16string_view folder) {
  for (char16_t c : folder) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

bool is_x64_image_bytes(std::span<const std::uint8_t> head) {
  if (head.size() < 64 || head[0] != 'M' || head[1] != 'Z') return false;
  std::uint32_t offset = head[60] | (head[61] << 8) | (head[62] << 16) | (static_cast<std::uint32_t>(head[63]) << 24);
  // The head has at least 64 bytes, so the subtraction cannot wrap. For 1,024 bytes the last
  // offset accepted is 1018, which leaves room for the six compared below.
  if (offset > head.size() - 6) return false;
  const std::uint8_t expected[6] = {0x50, 0x45, 0x00, 0x00, 0x64, 0x86};
  for (std::size_t k = 0; k < 6; ++k) {
    if (head[offset + k] != expected[k]) return false;
  }
  return true;
}

bool looks_like_zip_tail(std::span<const std::uint8_t> tail) {
  if (tail.size() < zip_end_record_size) return false;
  // Searches backwards from the last place a whole record fits; a 22-byte tail is tested at index
  // 0 only.
  for (std::size_t at = tail.size() - zip_end_record_size + 1; at-- > 0;) {
    if (tail[at] == 0x50 && tail[at + 1] == 0x4B && tail[at + 2] == 0x05 && tail[at + 3] == 0x06) return true;
  }
  return false;
}

bool is_plain_text_bytes(std::span<const std::uint8_t> data) {
  if (data.empty() || data.size() >= plain_text_read_limit) return false;
  for (std::uint8_t b : data) {
    bool ok = (b >= 0x20 && b <= 0x7E) || b == '\t' || b == '\n' || b == '\r';
    if (!ok) return false;
  }
  return true;
}

}  // namespace vortaline::launcher
