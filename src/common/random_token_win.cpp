/*
 * Fills a stack buffer from BCryptGenRandom, found at run time, and returns it as hex.
 */
#include "common/random_token_win.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstdint>

#include "common/exit_codes.h"
#include "common/hex.h"
#include "common/system_library_win.h"

namespace vortaline {

std::string random_hex_token() {
  // Loaded once, on the first call, and declared before generate, whose pointer is valid only
  // while the DLL stays loaded.
  static const system_library bcrypt(L"bcrypt.dll");
  static auto* const generate = bcrypt.function<decltype(BCryptGenRandom)>("BCryptGenRandom");
  std::uint8_t bytes[16];
  if (!generate || !BCRYPT_SUCCESS(generate(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    ExitProcess(exit_out_of_memory);
  }
  return hex_lower(bytes);
}

}  // namespace vortaline
