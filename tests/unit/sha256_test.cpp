/*
 * Checks every hashing path the processor offers against digests worked out elsewhere: published
 * vectors, the system's sha256sum, and the portable code for raw block runs. The list of available
 * paths drives the loops, so a path the processor lacks is left out there and is tried only in the
 * fallback test. Each message is hashed both in one call and through start, add and finish in
 * pieces, since the two ways must give one digest whatever the cut. SCOPED_TRACE puts the path and
 * the size into a failure message.
 */
#include "common/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/hex.h"

namespace vortaline {
namespace {

constexpr sha256_path all_paths[] = {sha256_path::portable, sha256_path::avx2, sha256_path::sha_extensions};

std::vector<sha256_path> available_paths() {
  std::vector<sha256_path> paths;
  for (sha256_path path : all_paths) {
    if (sha256_path_available(path)) paths.push_back(path);
  }
  return paths;
}

// `piece` must not be zero, or the loop would never advance. The last piece is what remains:
// 1,000,003 bytes in pieces of 65,536 make fifteen full calls and one of 16,963. Empty data makes
// no add call at all, so finish must work straight after start.
std::string hash_in_pieces(std::string_view data, std::size_t piece, sha256_path path) {
  sha256_state state;
  sha256_start(state, path);
  for (std::size_t at = 0; at < data.size(); at += piece) {
    sha256_add(state, data.data() + at, std::min(piece, data.size() - at));
  }
  return hex_lower(sha256_finish(state));
}

TEST(Sha256, StandardVectorsOnEveryPath) {
  struct vector_case {
    std::string input;
    const char* digest;
  };
  // The lengths matter as much as the text. At 56 bytes the 0x80 mark and the 8-byte length no
  // longer fit in the block (56 + 9 = 65), so padding spills into a second one; the million bytes
  // are exactly 15,625 blocks, so padding gets a block of its own.
  const vector_case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (sha256_path path : available_paths()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(sha256_path_name(path)) + " input of " + std::to_string(c.input.size()) + " bytes");
      EXPECT_EQ(hex_lower(sha256(c.input, path)), c.digest);
      // Single bytes make the state gather each block over 64 calls.
      EXPECT_EQ(hash_in_pieces(c.input, 1, path), c.digest);
      EXPECT_EQ(hash_in_pieces(c.input, 65536, path), c.digest);
    }
  }
}

// Takes the first 64 characters of the tool's line, which are the digest; the file name follows
// them. The path stands between single quotes, so it must hold none itself. The result is empty
// when the command can't be started or prints nothing.
std::string sha256sum_of(const std::filesystem::path& file) {
  std::string command = "sha256sum '" + file.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  char line[128] = {};
  std::string out;
  if (std::fgets(line, sizeof line, pipe)) out.assign(line, 64);
  pclose(pipe);
  return out;
}

// Random files around the block and read boundaries, against the system's sha256sum, hashed in
// one piece, in the applier's 65,536-byte reads and in odd pieces.
TEST(Sha256, MatchesSha256sumOnRandomFilesInAnyPieces) {
  const auto folder = std::filesystem::temp_directory_path() / ("vortaline-sha256-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::mt19937_64 random(20261217);
  // 55 bytes is the longest message whose padding fits in the same block (55 + 1 + 8 = 64), and
  // 119 is the same edge one block later.
  const std::size_t sizes[] = {0,   1,     55,    56,    63,    64,          65,     119,
                               120, 128,   191,   192,   65535, 65536, 65537, 3 * 65536 + 17, 1000003};
  for (std::size_t size : sizes) {
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(random());
    const auto file = folder / ("random-" + std::to_string(size));
    // The temporary stream closes at the end of this statement, so the whole file is written
    // before sha256sum opens it.
    std::ofstream(file, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    const std::string expected = sha256sum_of(file);
    ASSERT_EQ(expected.size(), 64u);
    for (sha256_path path : available_paths()) {
      SCOPED_TRACE(std::string(sha256_path_name(path)) + " file of " + std::to_string(size) + " bytes");
      EXPECT_EQ(hex_lower(sha256(data, path)), expected);
      EXPECT_EQ(hash_in_pieces(data, 65536, path), expected);
      // 1,000 is 15 blocks and 40 bytes, so a part block is carried from one call into the next.
      EXPECT_EQ(hash_in_pieces(data, 1000, path), expected);
    }
  }
  std::filesystem::remove_all(folder);
}

// The AVX2 path takes blocks in pairs and schedules the next pair during the current one: every
// count from none to nine in one call, from a chain that is not the initial one, leaves the chain
// the portable code leaves (on each vector path).
TEST(Sha256, EveryBlockCountInOneCallMatchesThePortableCompression) {
  std::mt19937 random(18);
  std::vector<std::uint8_t> data(9 * sha256_block_size);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  std::uint32_t start[8];
  for (auto& word : start) word = random();
  for (sha256_path path : available_paths()) {
    if (path == sha256_path::portable) continue;
    // Zero blocks must leave the chain as it was, and an odd count leaves a last block without a
    // partner: nine are four pairs and one.
    for (std::size_t blocks = 0; blocks <= 9; ++blocks) {
      SCOPED_TRACE(std::string(sha256_path_name(path)) + ", " + std::to_string(blocks) + " blocks");
      std::uint32_t expected[8], got[8];
      std::copy(std::begin(start), std::end(start), expected);
      std::copy(std::begin(start), std::end(start), got);
      detail::sha256_blocks_portable(expected, data.data(), blocks);
      // These calls name the vector code directly, with no fallback between, so they may run only
      // for paths reported as available.
      if (path == sha256_path::avx2) {
        detail::sha256_blocks_avx2(got, data.data(), blocks);
      } else {
        detail::sha256_blocks_extensions(got, data.data(), blocks);
      }
      EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), got));
    }
  }
}

TEST(Sha256, PathsAgreeAndAnUnavailablePathFallsBack) {
  EXPECT_TRUE(sha256_path_available(sha256_path::portable));
  std::string data(4096 + 13, 'x');
  // Unavailable paths fall back to the portable one, so this holds on any processor.
  for (sha256_path path : all_paths) {
    SCOPED_TRACE(sha256_path_name(path));
    EXPECT_EQ(sha256(data, sha256_path::portable), sha256(data, path));
  }
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// The fastest available path is the default: SHA extensions, then AVX2, then portable.
TEST(Sha256, BestPathIsTheFastestAvailable) {
  const sha256_path expected = sha256_path_available(sha256_path::sha_extensions) ? sha256_path::sha_extensions
                               : sha256_path_available(sha256_path::avx2)         ? sha256_path::avx2
                                                                                  : sha256_path::portable;
  EXPECT_EQ(sha256_best_path(), expected);
  sha256_state state;
  // With no path given, the state must pick the best one itself.
  sha256_start(state);
  EXPECT_EQ(state.path, expected);
}

}  // namespace
}  // namespace vortaline
