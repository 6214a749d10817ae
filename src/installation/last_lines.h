#pragma once
// The text operation behind the log's tail: the last lines of a UTF-8 text, cut to a byte
// limit without splitting a character.
#include <cstddef>

namespace vortaline::installation {

// Writes at most `lines` lines of `text` (trailing CR and LF ignored) into `out` as a
// NUL-terminated string. When they exceed `byte_limit` bytes, only the last `byte_limit` bytes
// (moved forward to the start of a character) are kept, prefixed with "…". Returns the length
// written without the NUL; 0 with an empty output when the result does not fit `capacity`.
std::size_t last_lines(const char* text, std::size_t length, int lines, std::size_t byte_limit, char* out,
                       std::size_t capacity);

}  // namespace vortaline::installation
