/*
 * Hashes an open file from its current position to its end, piece by piece, and sets the hex text
 * only after a complete read, so a failure leaves it untouched.
 */
#include "updater/staged_hash_win.h"

#include <cstdint>
#include <vector>

#include "common/hex.h"
#include "common/sha256.h"

namespace vortaline::updater {

bool sha256_hex_of_file(HANDLE file, std::string& hex) {
  sha256_state state;
  sha256_start(state);
  std::vector<std::uint8_t> piece(staged_read_piece);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, piece.data(), staged_read_piece, &got, nullptr)) return false;
    if (got == 0) break;
    sha256_add(state, piece.data(), got);
  }
  hex = hex_lower(sha256_finish(state));
  return true;
}

}  // namespace vortaline::updater
