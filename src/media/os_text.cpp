#include "media/os_text.h"

#include "common/text.h"

namespace vortaline::media {

std::string os_to_utf8(os_string_view text) {
#ifdef _WIN32
  // An unpaired surrogate becomes U+FFFD, as the system's own conversion does.
  std::u16string_view units(reinterpret_cast<const char16_t*>(text.data()), text.size());
  return vortaline::utf16_to_utf8(units);
#else
  return std::string(text);
#endif
}

}  // namespace vortaline::media
