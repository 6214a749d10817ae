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

// The text as UTF-8 for a message; every message that names a file uses it. What cannot be
// converted becomes U+FFFD (an unpaired surrogate on Windows, a byte that is not UTF-8 on Linux),
// so the message stays valid UTF-8.
std::string wide_to_utf8(os_string_view text);
// The older name of the same conversion.
inline std::string os_to_utf8(os_string_view text) { return wide_to_utf8(text); }

}  // namespace vortaline::media
