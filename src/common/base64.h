#pragma once
// Base64 with the standard alphabet (A-Z a-z 0-9 + /) and "=" padding.
#include <cstddef>
#include <cstdint>
#include <span>

namespace vortaline {

// The length of the encoding of `length` bytes: padded, no line breaks.
constexpr std::size_t base64_encoded_length(std::size_t length) { return (length + 2) / 3 * 4; }

// Writes base64_encoded_length(in.size()) characters to `out` (no terminating zero) and returns
// that count.
std::size_t base64_encode(std::span<const std::uint8_t> in, char* out);

// The strict decoder. Tab, line feed, carriage return and space are skipped wherever they stand;
// any other byte outside the alphabet and "=", a data character after a "=", a lone data
// character at the end, three or more "=", or padding that does not complete the last group
// makes the text invalid. Padding is optional. The result must fit in `out`. Returns false for
// an invalid text or one whose result does not fit; otherwise true and the result's length in
// `*length` (0 for a text that is only white space). Bits beyond the last whole byte are ignored.
bool base64_decode(std::span<const std::uint8_t> text, std::span<std::uint8_t> out, std::size_t* length);

}  // namespace vortaline
