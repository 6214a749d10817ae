#pragma once
// Value rules and line handling shared by the update text formats. Everything works on bytes
// (std::string_view spans into the caller's buffer); nothing allocates.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vortaline::updater {

// 1 to 4 components separated by "."; each 1 to 6 ASCII digits, leading zeros allowed.
// Missing components are 0.
using dotted_version = std::array<std::uint32_t, 4>;
bool parse_dotted_version(std::string_view text, dotted_version& out);

// 1 to 18 ASCII digits, no leading zero unless the value is exactly "0".
bool parse_decimal(std::string_view text, std::uint64_t& out);

// 1 to 10 ASCII digits, no leading zero unless exactly "0", at most `bound`.
bool parse_bounded_decimal(std::string_view text, std::uint64_t bound, std::uint64_t& out);

// 1 to 64 bytes, each an ASCII letter, digit, "-", "." or "_".
bool is_token(std::string_view text);

// Exactly `length` bytes from 0-9 and a-f.
bool is_lower_hex(std::string_view text, std::size_t length);

// YYYY-MM-DDTHH:MM:SSZ (exactly 20 bytes, a real date of the proleptic Gregorian calendar, no
// leap second) as seconds since 1970-01-01T00:00:00Z.
bool parse_utc_timestamp(std::string_view text, std::int64_t& seconds);

// Reads LF-terminated lines one after another; the line excludes its LF.
class line_reader {
 public:
  explicit line_reader(std::string_view text) : text_(text) {}
  // False when no complete line remains.
  bool next(std::string_view& line);
  bool at_end() const { return pos_ >= text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// A field line is the name, one space and a value of at least one byte.
bool field_value(std::string_view line, std::string_view name, std::string_view& value);

// Every byte LF or printable ASCII (0x20..0x7E); returns the offset of the first other byte or
// text.size().
std::size_t first_non_plain_byte(std::string_view text);

std::size_t count_lf(std::string_view text);

}  // namespace vortaline::updater
