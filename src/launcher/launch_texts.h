#pragma once
// The launcher's formatted messages, each cut to its fixed buffer.
#include <cstdint>
#include <string>
#include <string_view>

namespace vortaline::launcher {

std::u16string coordination_failed_text(std::uint32_t error);
std::u16string wait_failed_text(std::uint32_t error);

// Files left out of a delivery (not transportable or over the limit); `some_opened` adds the
// sentence about the others.
std::u16string files_left_out_text(int left_out, bool some_opened);

// A running instance that did not take the files: `named` counts every path of the command line.
std::u16string not_answering_text(int named);
std::u16string closing_text(int named);

std::u16string java_not_started_text(std::uint32_t error, std::u16string_view system_text);
std::u16string slow_start_text(int accepted);

// Exception statuses (0xC0000000 and above) as "0x" and eight uppercase digits, others in decimal.
std::u16string exit_code_text(std::uint32_t code);
// The crash question with the log's last lines, in a buffer of the tail's length plus 512 units.
std::u16string crash_text(std::uint32_t code, std::u16string_view tail);

}  // namespace vortaline::launcher
