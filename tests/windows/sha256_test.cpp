// The Windows build's SHA-256 on both paths (the SHA-extensions path runs wherever the
// processor has them, Wine included).
#include "common/sha256.h"

#include <gtest/gtest.h>

#include <string>

#include "common/hex.h"

namespace vortaline {
namespace {

TEST(Sha256Windows, StandardVectorsInOnePieceAndIn65536BytePieces) {
  const std::string million(1000000, 'a');
  for (sha256_path path : {sha256_path::portable, sha256_path::sha_extensions}) {
    if (!sha256_path_available(path)) continue;
    SCOPED_TRACE(sha256_path_name(path));
    EXPECT_EQ(hex_lower(sha256("", path)), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex_lower(sha256("abc", path)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    sha256_state state;
    sha256_start(state, path);
    for (std::size_t at = 0; at < million.size(); at += 65536) {
      sha256_add(state, million.data() + at, std::min<std::size_t>(65536, million.size() - at));
    }
    EXPECT_EQ(hex_lower(sha256_finish(state)), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  }
}

}  // namespace
}  // namespace vortaline
