// parse_intent on arbitrary bytes: what it accepts holds to the intent's rules.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/utf8_strict.h"
#include "updater/intent.h"
#include "updater/path_rules.h"

using namespace vortaline::updater;

namespace {

// Conversion comes first because the path rules work on UTF-16. A count of zero or below fails
// here, before the cast could turn a negative one into a huge length.
bool path_ok(std::string_view utf8) {
  char16_t wide[intent_path_room];
  std::ptrdiff_t n = vortaline::utf8_to_utf16_strict(utf8, wide, intent_path_room);
  return n > 0 && check_windows_path(std::u16string_view(wide, static_cast<std::size_t>(n)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  intent order;
  intent_result r = parse_intent(text, order);
  // Checked before the early return, so a refusal without a name of its own aborts too.
  if (intent_error_name(r) == std::string_view("DESCONHECIDO")) std::abort();
  if (r != intent_result::ok) return 0;
  if (size > intent_max_bytes || order.porta == 0 || order.pid_jvm == 0) std::abort();
  // strlen stops at the first NUL, so a secret cut short by one fails here.
  if (std::strlen(order.segredo) != intent_secret_digits) std::abort();
  if (!path_ok(order.preparo) || !path_ok(order.resultado) || !path_ok(order.pendente)) std::abort();
  return 0;
}
