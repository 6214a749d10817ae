#pragma once
// Paths and arguments in the operating system's own form: UTF-16 on Windows (what wmain and the
// wide calls take), bytes on Linux (what main and the file calls take). Messages are UTF-8.
#include <string>
#include <string_view>

namespace vortaline::media {

#ifdef _WIN32
using os_char = wchar_t;
#define VORTALINE_OS_TEXT(s) L##s
#else
using os_char = char;
#define VORTALINE_OS_TEXT(s) s
#endif
using os_string = std::basic_string<os_char>;
using os_string_view = std::basic_string_view<os_char>;

// The text as UTF-8 for a message; "?" when it cannot be converted.
std::string os_to_utf8(os_string_view text);

}  // namespace vortaline::media
