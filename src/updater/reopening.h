#pragma once
// Reopening: the confirmation that the reopened application writes once the new version runs:
//
//   VORTALINE-CONFIRMADO 1
//   buildid <decimal>
//   versao <dotted version>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updater/intent.h"

namespace vortaline::updater {

inline constexpr std::size_t confirmation_text_capacity = 160;  // the expected text is 1..159 bytes
inline constexpr std::size_t confirmation_read_limit = 256;     // bytes read from the file

// The exact text that confirms the intent's update; returns its length, 0 when it does not fit.
std::size_t build_confirmation_text(const intent& order, char (&buffer)[confirmation_text_capacity]);

// The file confirms when the bytes read equal the expected text exactly and the file was last
// written no earlier than the moment the wait for it began (times in the same unit).
bool confirmation_matches(std::string_view expected, std::string_view read, std::uint64_t last_write,
                          std::uint64_t wait_started);

// The whole check on the real file (Windows): expected text from the intent, the file opened
// sharing read, write and delete, at most confirmation_read_limit bytes read, its last-write
// time compared with `wait_started` (a FILETIME value).
bool check_confirmation_file(std::u16string_view path, const intent& order, std::uint64_t wait_started);

}  // namespace vortaline::updater
