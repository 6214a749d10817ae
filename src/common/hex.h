#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vortaline {
// Each byte as two lowercase hexadecimal digits.
std::string hex_lower(std::span<const std::uint8_t> bytes);
}
