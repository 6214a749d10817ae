// The Windows build's SHA-256 on every path the processor can run, Wine included: the vector
// paths as the Windows compiler builds them (its stack keeps only 16-byte alignment). Random
// files made on the build machine (bin\sha256) are checked against its sha256sum.
#include "common/sha256.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/hex.h"
#include "support_win.h"

namespace vortaline {
namespace {

std::vector<sha256_path> available_paths() {
  std::vector<sha256_path> paths;
  for (sha256_path path : {sha256_path::portable, sha256_path::avx2, sha256_path::sha_extensions}) {
    if (sha256_path_available(path)) paths.push_back(path);
  }
  return paths;
}

std::string hash_in_pieces(const std::string& data, std::size_t piece, sha256_path path) {
  sha256_state state;
  sha256_start(state, path);
  for (std::size_t at = 0; at < data.size(); at += piece) {
    sha256_add(state, data.data() + at, std::min(piece, data.size() - at));
  }
  return hex_lower(sha256_finish(state));
}

TEST(Sha256Windows, StandardVectorsInOnePieceAndIn65536BytePieces) {
  const std::string million(1000000, 'a');
  for (sha256_path path : available_paths()) {
    SCOPED_TRACE(sha256_path_name(path));
    EXPECT_EQ(hex_lower(sha256("", path)), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex_lower(sha256("abc", path)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hash_in_pieces(million, 65536, path), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  }
}

// Each file in one piece, in the applier's 65,536-byte reads and in odd pieces.
TEST(Sha256Windows, MatchesSha256sumOnRandomFilesInAnyPieces) {
  const std::wstring folder = testing::bin_folder() + L"\\sha256\\";
  std::istringstream sums(testing::read_file(folder + L"SHA256SUMS"));
  int files = 0;
  for (std::string expected, name; sums >> expected >> name; ++files) {
    const std::string data = testing::read_file(folder + std::wstring(name.begin(), name.end()));
    for (sha256_path path : available_paths()) {
      SCOPED_TRACE(std::string(sha256_path_name(path)) + " " + name);
      EXPECT_EQ(hex_lower(sha256(data, path)), expected);
      EXPECT_EQ(hash_in_pieces(data, 65536, path), expected);
      EXPECT_EQ(hash_in_pieces(data, 1000, path), expected);
    }
  }
  EXPECT_GT(files, 0) << "bin\\sha256\\SHA256SUMS is missing or empty";
}

}  // namespace
}  // namespace vortaline
