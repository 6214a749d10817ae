// The applier's one-pass copy of staged files on real files: what is copied is exactly what
// was hashed, and every way a staged file can differ from its manifest line is refused with
// its reason.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/handle_win.h"
#include "common/hex.h"
#include "common/sha256.h"
#include "support_win.h"
#include "updater/apply_copy_win.h"
#include "updater/install_location_win.h"

namespace vortaline::testing {
namespace {

using updater::copy_result;

std::u16string u16(const std::wstring& s) { return std::u16string(s.begin(), s.end()); }

std::string hash_of(const std::string& bytes) {
  return hex_lower(sha256(std::string_view(bytes)));
}

// Bytes that span several pieces and end inside one, so a piece boundary fault shows.
std::string long_content() {
  std::string s(3 * updater::copy_piece + 1234, '\0');
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return s;
}

struct copy_case {
  const char* name;
  std::string staged;          // what the staged file holds
  std::string listed;          // what the manifest's size and hash describe
  bool staged_present = true;
  bool copy_exists = false;    // a file already where the copy goes
  copy_result want;
};

TEST(ApplyCopy, EachStagedFileIsCopiedWhileItIsHashedOrRefusedWithItsReason) {
  const std::string big = long_content();
  std::string flipped = big;
  flipped[2 * updater::copy_piece + 5] ^= 1;
  const copy_case cases[] = {
      {"several pieces", big, big, true, false, copy_result::copied},
      {"empty file", "", "", true, false, copy_result::copied},
      {"one byte flipped in the third piece", flipped, big, true, false, copy_result::hash},
      {"one byte longer than listed", big + "x", big, true, false, copy_result::preparation},
      {"one byte shorter than listed", big.substr(1), big, true, false, copy_result::preparation},
      {"missing", "", "abc", false, false, copy_result::preparation},
      {"copy already there", "abc", "abc", true, true, copy_result::copy},
  };
  for (const copy_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_folder dir;
    const std::wstring staging = dir / L"preparo";
    CreateDirectoryW(staging.c_str(), nullptr);
    if (c.staged_present) {
      ASSERT_TRUE(write_file(staging + L"\\app\\lib\\a.jar", c.staged));
    }
    const std::wstring copy = dir / L"novo\\app\\lib\\a.jar";
    if (c.copy_exists) {
      ASSERT_TRUE(write_file(copy, "antes"));
    }
    const std::u16string staging_final = updater::final_path(u16(staging));
    ASSERT_FALSE(staging_final.empty());

    copy_result got = updater::copy_staged_file(u16(staging + L"\\app\\lib\\a.jar"), staging_final, u16(copy),
                                                dir.path().size() + 1, c.listed.size(), hash_of(c.listed));
    EXPECT_EQ(got, c.want);
    if (c.want == copy_result::copied) {
      EXPECT_EQ(read_file(copy), c.staged);
    }
    if (c.copy_exists) {
      EXPECT_EQ(read_file(copy), "antes");
    }
  }
}

// A staged update of `count` small files spread over a few folders, copied in one pass.
struct many_files {
  temp_folder dir;
  std::wstring staging = dir / L"preparo";
  std::vector<std::string> bytes;
  std::vector<std::wstring> names;  // relative, with backslashes

  explicit many_files(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      names.push_back(L"app\\d" + std::to_wstring(i % 3) + L"\\f" + std::to_wstring(i));
      bytes.push_back("conteudo " + std::to_string(i * 7919));
      write_file(staging + L"\\" + names[i], bytes[i]);
    }
  }
  std::wstring copy_of(std::size_t i) const { return dir / (L"novo\\" + names[i]); }
  // What the manifest lists, and the pass over it.
  std::vector<updater::staged_copy> list(const std::vector<std::string>& hashes) const {
    std::vector<updater::staged_copy> out;
    for (std::size_t i = 0; i < names.size(); ++i) {
      out.push_back({u16(staging + L"\\" + names[i]), u16(copy_of(i)), bytes[i].size(), hashes[i]});
    }
    return out;
  }
  copy_result copy(const std::vector<std::string>& hashes) const {
    return updater::copy_staged_files(list(hashes), updater::final_path(u16(staging)), dir.path().size() + 1);
  }
  std::vector<std::string> hashes() const {
    std::vector<std::string> out;
    for (const std::string& b : bytes) out.push_back(hash_of(b));
    return out;
  }
};

TEST(ApplyCopy, ManyFilesAreCopiedInOnePassEachExactlyAsStaged) {
  many_files update(1100);  // more than two groups of copies flushed together
  ASSERT_EQ(update.copy(update.hashes()), copy_result::copied);
  for (std::size_t i = 0; i < update.names.size(); ++i) {
    ASSERT_EQ(read_file(update.copy_of(i)), update.bytes[i]) << i;
  }
}

// Files are copied several at once, yet the reason is always that of the first faulty file in
// the list's order, however quickly a later one fails.
TEST(ApplyCopy, TheFirstFaultyFileInTheListDecidesTheReason) {
  enum class fault { other_content, missing, longer, copy_there };
  struct copy_case {
    const char* name;
    std::vector<std::pair<std::size_t, fault>> faults;
    copy_result want;
  };
  const copy_case cases[] = {
      {"a large file whose last byte differs, then a missing one", {{0, fault::other_content}, {1, fault::missing}},
       copy_result::hash},
      {"missing, then other content", {{3, fault::missing}, {5, fault::other_content}}, copy_result::preparation},
      {"a copy already there, then a longer file", {{100, fault::copy_there}, {101, fault::longer}},
       copy_result::copy},
      {"both in the second group", {{520, fault::other_content}, {530, fault::longer}}, copy_result::hash},
  };
  for (const copy_case& c : cases) {
    SCOPED_TRACE(c.name);
    many_files update(600);
    // The first file is large, so that its fault is found last.
    update.bytes[0] = long_content() + long_content();
    write_file(update.staging + L"\\" + update.names[0], update.bytes[0]);
    std::vector<std::string> hashes = update.hashes();
    for (const auto& [index, kind] : c.faults) {
      const std::wstring staged = update.staging + L"\\" + update.names[index];
      std::string changed = update.bytes[index];
      switch (kind) {
        case fault::other_content:
          changed.back() ^= 1;
          ASSERT_TRUE(write_file(staged, changed));
          break;
        case fault::missing: ASSERT_TRUE(DeleteFileW(staged.c_str())); break;
        case fault::longer: ASSERT_TRUE(write_file(staged, changed + "x")); break;
        case fault::copy_there: ASSERT_TRUE(write_file(update.copy_of(index), "antes")); break;
      }
    }
    EXPECT_EQ(update.copy(hashes), c.want);
  }
}

TEST(ApplyCopy, AStagedFileHeldOpenForWritingOrOutsideTheStagingFolderIsRefused) {
  temp_folder dir;
  const std::wstring staging = dir / L"preparo";
  ASSERT_TRUE(write_file(staging + L"\\app\\a.txt", "abc"));
  ASSERT_TRUE(write_file(dir / L"fora\\b.txt", "abc"));
  const std::u16string staging_final = updater::final_path(u16(staging));
  {
    unique_handle writer(CreateFileW((staging + L"\\app\\a.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(writer);
    EXPECT_EQ(updater::copy_staged_file(u16(staging + L"\\app\\a.txt"), staging_final, u16(dir / L"novo\\a.txt"),
                                        dir.path().size() + 1, 3, hash_of("abc")),
              copy_result::preparation);
  }
  // A folder link inside the staging folder that leads out of it.
  unix_folder_link link(dir / L"fora", staging + L"\\drivers");
  if (!link.made()) GTEST_SKIP() << "no folder link in this Wine";
  EXPECT_EQ(updater::copy_staged_file(u16(staging + L"\\drivers\\b.txt"), staging_final, u16(dir / L"novo\\b.txt"),
                                      dir.path().size() + 1, 3, hash_of("abc")),
            copy_result::preparation);
  std::vector<char> bytes;
  std::size_t length = 0;
  EXPECT_FALSE(updater::read_staged_file(u16(staging + L"\\drivers\\b.txt"), staging_final, 10, bytes, length));
  unique_handle held = updater::read_staged_file(u16(staging + L"\\app\\a.txt"), staging_final, 10, bytes, length);
  ASSERT_TRUE(held);
  EXPECT_EQ(std::string(bytes.data(), length), "abc");
  // While it is held, nobody can open it to write.
  unique_handle writer(CreateFileW((staging + L"\\app\\a.txt").c_str(), GENERIC_WRITE, share_all, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_FALSE(writer);
}

}  // namespace
}  // namespace vortaline::testing
