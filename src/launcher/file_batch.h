#pragma once
// The files named on the launcher's command line, as the absolute UTF-8 paths that travel to
// the desktop application, with counts of the arguments that could not travel.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vortaline::launcher {

// At most this many paths are handed over per start; the number appears in the warnings.
inline constexpr int files_per_call = 1000;

struct file_batch {
  std::vector<std::string> paths;  // accepted absolute paths, UTF-8, in command-line order
  int not_transportable = 0;       // full path not obtainable or not convertible to UTF-8
  int over_limit = 0;              // arrived after files_per_call paths had been accepted

  int accepted() const { return static_cast<int>(paths.size()); }
  int left_out() const { return not_transportable + over_limit; }
  int named() const { return accepted() + left_out(); }
};

// UTF-16 to UTF-8 for the wire: false for a NUL unit, a high surrogate not followed by a low
// one, or a low surrogate on its own.
bool utf16_to_utf8_strict(std::u16string_view text, std::string& out);

// Adds the next command-line argument; `full_path` is empty when its full path could not be had.
void add_to_batch(file_batch& batch, std::optional<std::u16string_view> full_path);

}  // namespace vortaline::launcher
