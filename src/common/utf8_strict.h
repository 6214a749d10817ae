#pragma once
// Strict UTF-8 to UTF-16 for text that comes from outside (the update intent): unlike the
// display conversion in text.h, any malformed byte makes the whole conversion fail.
#include <cstddef>
#include <string_view>

namespace vortaline {

// Converts `bytes` into out[0..capacity). Returns the number of UTF-16 units written, or -1 when
// the bytes hold a NUL, are not well-formed UTF-8 (overlong forms, surrogate values, values above
// U+10FFFF, cut sequences) or need more than `capacity` units. A terminating NUL unit follows the
// text when room remains; it is not counted.
std::ptrdiff_t utf8_to_utf16_strict(std::string_view bytes, char16_t* out, std::size_t capacity);

}  // namespace vortaline
