// Hashing through the system's CNG provider until the project's own SHA-256 takes its place.
#include "updater/staged_hash_win.h"

#include <bcrypt.h>

#include <cstdint>
#include <vector>

#include "common/hex.h"

namespace vortaline::updater {
namespace {

struct algorithm_handle {
  BCRYPT_ALG_HANDLE h = nullptr;
  ~algorithm_handle() {
    if (h) BCryptCloseAlgorithmProvider(h, 0);
  }
};
struct hash_handle {
  BCRYPT_HASH_HANDLE h = nullptr;
  ~hash_handle() {
    if (h) BCryptDestroyHash(h);
  }
};

bool ok(NTSTATUS status) { return status >= 0; }

}  // namespace

bool sha256_hex_of_file(HANDLE file, std::string& hex) {
  algorithm_handle algorithm;
  hash_handle hash;
  if (!ok(BCryptOpenAlgorithmProvider(&algorithm.h, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
      !ok(BCryptCreateHash(algorithm.h, &hash.h, nullptr, 0, nullptr, 0, 0))) {
    return false;
  }
  std::vector<std::uint8_t> piece(staged_read_piece);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, piece.data(), staged_read_piece, &got, nullptr)) return false;
    if (got == 0) break;
    if (!ok(BCryptHashData(hash.h, piece.data(), got, 0))) return false;
  }
  std::uint8_t digest[32];
  if (!ok(BCryptFinishHash(hash.h, digest, sizeof digest, 0))) return false;
  hex = hex_lower(digest);
  return true;
}

}  // namespace vortaline::updater
