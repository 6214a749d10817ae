#pragma once
// Command lines that CommandLineToArgvW splits back into exactly the arguments given.
#include <cstddef>
#include <string>
#include <string_view>

namespace vortaline {

inline constexpr std::size_t quoted_argument_capacity = 32768;  // units, terminating NUL included
inline constexpr std::size_t command_line_capacity = 131072;    // units, terminating NUL included

// Writes `arg` quoted into out[0..quoted_argument_capacity) and returns its length, or 0 when
// it does not fit. An argument without space, tab, LF, vertical tab or double quote stays as it is.
std::size_t quote_argument(std::u16string_view arg, char16_t* out);

// Appends a space (unless the line is empty) and the quoted argument to line[0..command_line_capacity);
// false, with the line unchanged, when quoting fails or the line would not fit with its NUL.
bool append_argument(char16_t* line, std::size_t& length, std::u16string_view arg);

}  // namespace vortaline
