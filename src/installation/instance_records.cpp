/*
 * Reads the number at the front of a record's file name and, for a process id, checks its range.
 */
#include "installation/instance_records.h"

#include "common/text.h"

namespace vortaline::installation {

std::optional<std::uint64_t> instance_record_number(std::u16string_view file_name) {
  std::size_t digits = 0;
  std::uint64_t value = 0;
  while (digits < file_name.size() && file_name[digits] >= u'0' && file_name[digits] <= u'9') {
    value = value * 10 + (file_name[digits] - u'0');
    // Ten digits cannot overflow 64 bits; an eleventh ends the parse.
    if (++digits > 10) return std::nullopt;
  }
  if (digits == 0 || !same_ignoring_ascii_case(file_name.substr(digits), u".txt")) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> instance_record_pid(std::u16string_view file_name) {
  const std::optional<std::uint64_t> number = instance_record_number(file_name);
  // 4294967296.txt has a number but no process id, being one above the 32-bit maximum.
  if (!number || *number > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(*number);
}

}  // namespace vortaline::installation
