/*
 * Checks and converts the single values of the update text formats, and splits their text into
 * lines. The parsers test length and digits first and convert afterwards, so digits_value relies
 * on its callers for clean input. A caller normally walks the text with line_reader, takes a value
 * out of each line with field_value and hands it to one of the parsers. Refusal is reported only
 * by the return value, without a reason.
 */
#include "updater/format_values.h"

namespace vortaline::updater {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view text) {
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// Needs text that is already known to be digits and at most 19 long, the longest that always fits
// 64 bits; the callers here stop at 18. Empty text gives 0.
std::uint64_t digits_value(std::string_view text) {
  std::uint64_t v = 0;
  for (char c : text) v = v * 10 + static_cast<std::uint64_t>(c - '0');
  return v;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so a leap day falls at its very end and the month offsets
  // below need no leap-year case.
  y -= m <= 2;
  // Division truncates toward zero, so 399 is taken off first for negative years: January of year
  // 0000 becomes y = -1, which must give era -1 and yoe 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March: 1 March gives 0, and 1 January, counted as month 10, gives (1530 + 2) / 5
  // = 306.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01, y is 1969, era 4, yoe 369 and doe 135080; 4 * 146097 + 135080 is 719468, so
  // the result is 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool is_leap_year(std::uint64_t y) { return (y % 400 == 0) || (y % 4 == 0 && y % 100 != 0); }

}  // namespace

bool parse_dotted_version(std::string_view text, dotted_version& out) {
  out = {0, 0, 0, 0};
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // The count test refuses a fifth component before it could be written past the array. An empty
    // part catches "", "1..2" and "1.". After a refusal `out` keeps the components already read:
    // "1.2.x" leaves 1, 2, 0, 0.
    if (count == 4 || part.empty() || part.size() > 6 || !all_digits(part)) return false;
    out[count++] = static_cast<std::uint32_t>(digits_value(part));
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool parse_decimal(std::string_view text, std::uint64_t& out) {
  out = 0;
  if (text.empty() || text.size() > 18 || !all_digits(text)) return false;
  if (text.size() > 1 && text[0] == '0') return false;
  out = digits_value(text);
  return true;
}

bool parse_bounded_decimal(std::string_view text, std::uint64_t bound, std::uint64_t& out) {
  out = 0;
  if (text.empty() || text.size() > 10 || !all_digits(text)) return false;
  if (text.size() > 1 && text[0] == '0') return false;
  std::uint64_t v = digits_value(text);
  // Ten digits can exceed 32 bits, so the comparison is made on the 64-bit value, before a caller
  // narrows it.
  if (v > bound) return false;
  out = v;
  return true;
}

bool is_token(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool is_lower_hex(std::string_view text, std::size_t length) {
  if (text.size() != length) return false;
  for (char c : text) {
    if (!is_digit(c) && !(c >= 'a' && c <= 'f')) return false;
  }
  return true;
}

bool parse_utc_timestamp(std::string_view text, std::int64_t& seconds) {
  seconds = 0;
  // YYYY-MM-DDTHH:MM:SSZ
  static constexpr std::string_view shape = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != shape.size()) return false;
  for (std::size_t k = 0; k < shape.size(); ++k) {
    // A "d" in the shape stands for any digit, and every other character must match itself, which
    // makes the fixed offsets below valid.
    if (shape[k] == 'd' ? !is_digit(text[k]) : text[k] != shape[k]) return false;
  }
  const std::uint64_t year = digits_value(text.substr(0, 4));
  const std::uint64_t month = digits_value(text.substr(5, 2));
  const std::uint64_t day = digits_value(text.substr(8, 2));
  const std::uint64_t hour = digits_value(text.substr(11, 2));
  const std::uint64_t minute = digits_value(text.substr(14, 2));
  const std::uint64_t second = digits_value(text.substr(17, 2));
  static constexpr unsigned month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return false;
  // The month must have passed its range check, as it indexes the table. 2024-02-29 is accepted,
  // while 2023-02-29 fails against 28.
  unsigned last_day = month_days[month - 1] + ((month == 2 && is_leap_year(year)) ? 1 : 0);
  if (day < 1 || day > last_day || hour > 23 || minute > 59 || second > 59) return false;
  seconds = days_from_civil(static_cast<std::int64_t>(year), static_cast<unsigned>(month), static_cast<unsigned>(day)) *
                86400 +
            static_cast<std::int64_t>(hour * 3600 + minute * 60 + second);
  return true;
}

bool line_reader::next(std::string_view& line) {
  if (pos_ >= text_.size()) return false;
  std::size_t lf = text_.find('\n', pos_);
  // An unterminated tail is not returned and pos_ stays before it, so at_end remains false and the
  // caller can tell leftover bytes from a clean end.
  if (lf == std::string_view::npos) return false;
  line = text_.substr(pos_, lf - pos_);
  pos_ = lf + 1;
  return true;
}

bool field_value(std::string_view line, std::string_view name, std::string_view& value) {
  // The length test also keeps the access at name.size() in range. Only one space is taken off, so
  // a second one becomes part of the value.
  if (line.size() < name.size() + 2 || line.substr(0, name.size()) != name || line[name.size()] != ' ') return false;
  value = line.substr(name.size() + 1);
  return true;
}

std::size_t first_non_plain_byte(std::string_view text) {
  for (std::size_t k = 0; k < text.size(); ++k) {
    const auto b = static_cast<unsigned char>(text[k]);
    if (b != 0x0A && (b < 0x20 || b > 0x7E)) return k;
  }
  return text.size();
}

std::size_t count_lf(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

}  // namespace vortaline::updater
