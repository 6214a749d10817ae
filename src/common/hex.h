#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vortaline {
// Each byte as two lowercase hexadecimal digits.
std::string hex_lower(std::span<const std::uint8_t> bytes);
// The bytes of an even number of hexadecimal digits (either case); false for anything else.
bool bytes_from_hex(std::string_view digits, std::vector<std::uint8_t>& bytes);
}
