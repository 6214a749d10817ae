#include "media/platform/os_text.h"

#include "common/text.h"

namespace vortaline::media {

std::string wide_to_utf8(os_string_view text) {
#ifdef _WIN32
  // An unpaired surrogate becomes U+FFFD, as the system's own conversion does.
  std::u16string_view units(reinterpret_cast<const char16_t*>(text.data()), text.size());
  return vortaline::utf16_to_utf8(units);
#else
  // Linux names are bytes; one that is not UTF-8 is shown with U+FFFD in its place.
  return vortaline::utf16_to_utf8(vortaline::utf8_to_utf16_lossy(text));
#endif
}

}  // namespace vortaline::media
