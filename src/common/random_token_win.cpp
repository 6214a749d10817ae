#include "common/random_token_win.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstdint>

#include "common/exit_codes.h"
#include "common/hex.h"

namespace vortaline {

std::string random_hex_token() {
  std::uint8_t bytes[16];
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    ExitProcess(exit_out_of_memory);
  }
  return hex_lower(bytes);
}

}  // namespace vortaline
