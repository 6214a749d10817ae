/*
 * Tests the launcher's checks on inputs built in memory: the head of an executable, the tail of a
 * ZIP, an arguments file, the install folder's characters and length, and the module path lookup.
 * Small builders make an input that passes, and the tests then change a byte, a size or an offset
 * to cross a limit. The lookup takes its system call as a callable, so a stub can play its part
 * and record the buffer sizes asked for.
 */
#include "launcher/install_checks.h"

#include <gtest/gtest.h>

#include "installation/install_layout.h"

#include <cstring>
#include <vector>

namespace vortaline::launcher {
namespace {

using bytes = std::vector<std::uint8_t>;

// A minimal PE head: "MZ", the header offset at 60, "PE\0\0" and the machine field there.
bytes pe_head(std::uint32_t offset, std::uint16_t machine, std::size_t size = 256) {
  bytes b(size, 0);
  b[0] = 'M', b[1] = 'Z';
  std::memcpy(&b[60], &offset, 4);
  // The offset is stored at 60 even when the header does not fit; only the header is left out. 250
  // + 6 = 256 still fits in 256 bytes, 251 does not.
  if (offset + 6 <= size) {
    b[offset] = 'P', b[offset + 1] = 'E';
    b[offset + 4] = machine & 0xFF, b[offset + 5] = machine >> 8;
  }
  return b;
}

TEST(PeCheck, AcceptsOnlyAnX64ImageWhoseHeaderFitsTheBytesRead) {
  EXPECT_TRUE(is_x64_image_bytes(pe_head(128, 0x8664)));
  EXPECT_FALSE(is_x64_image_bytes(pe_head(128, 0x014C))) << "x86";
  EXPECT_FALSE(is_x64_image_bytes(pe_head(128, 0xAA64))) << "ARM64";
  EXPECT_TRUE(is_x64_image_bytes(pe_head(250, 0x8664, 256))) << "header ends exactly at the last byte read";
  EXPECT_FALSE(is_x64_image_bytes(pe_head(251, 0x8664, 256))) << "header beyond the bytes read";
  // Adding 16 or more to this offset in 32 bits wraps round to a small number, which a careless
  // bounds check would accept.
  EXPECT_FALSE(is_x64_image_bytes(pe_head(0xFFFFFFF0u, 0x8664))) << "offset that would wrap";
  // 64 bytes is the least that holds the offset field, which takes bytes 60 to 63. The header at
  // 40 ends before it, so removing one byte spoils only the length.
  bytes short_head = pe_head(40, 0x8664, 64);
  EXPECT_TRUE(is_x64_image_bytes(short_head));
  short_head.pop_back();
  EXPECT_FALSE(is_x64_image_bytes(short_head)) << "fewer than 64 bytes";
  bytes not_mz = pe_head(128, 0x8664);
  not_mz[1] = 'X';
  EXPECT_FALSE(is_x64_image_bytes(not_mz));
  bytes not_pe = pe_head(128, 0x8664);
  // With the header at 128, this is the third signature byte.
  not_pe[130] = 1;
  EXPECT_FALSE(is_x64_image_bytes(not_pe)) << "PE signature needs two zero bytes";
}

// Zeros around the ZIP end record's signature, "PK" 5 6; `at` + 3 must lie inside `total`.
bytes end_record_at(std::size_t total, std::size_t at) {
  bytes b(total, 0);
  b[at] = 0x50, b[at + 1] = 0x4B, b[at + 2] = 0x05, b[at + 3] = 0x06;
  return b;
}

TEST(ZipCheck, FindsTheEndRecordWhereAFull22BytesRemain) {
  EXPECT_TRUE(looks_like_zip_tail(end_record_at(22, 0)));
  EXPECT_TRUE(looks_like_zip_tail(end_record_at(100, 78)));
  EXPECT_FALSE(looks_like_zip_tail(end_record_at(100, 79))) << "only 21 bytes from the signature to the end";
  EXPECT_TRUE(looks_like_zip_tail(end_record_at(zip_tail_size, 0))) << "largest comment";
  EXPECT_FALSE(looks_like_zip_tail(bytes(21, 0x50))) << "21-byte file";
  EXPECT_FALSE(looks_like_zip_tail(bytes(4096, 0)));
}

TEST(ArgsFileCheck, HoldsOneTo65535PlainTextBytes) {
  // strlen stops at a NUL, so the case with a NUL byte is spelled out as a list instead.
  auto text = [](const char* s) { return bytes(s, s + std::strlen(s)); };
  EXPECT_TRUE(is_plain_text_bytes(text("-Xmx512m\r\n-Dfile.encoding=UTF-8\n\t-cp x\n")));
  EXPECT_TRUE(is_plain_text_bytes(bytes(65535, 'a')));
  EXPECT_FALSE(is_plain_text_bytes(bytes(65536, 'a')));
  EXPECT_FALSE(is_plain_text_bytes({}));
  EXPECT_FALSE(is_plain_text_bytes(bytes{'a', 0x00, 'b'}));
  EXPECT_FALSE(is_plain_text_bytes(bytes{'a', 0x7F}));
  EXPECT_FALSE(is_plain_text_bytes(text("acentua\xC3\xA7\xC3\xA3o")));
}

TEST(InstallFolder, OnlyPrintableAsciiPasses) {
  EXPECT_TRUE(is_plain_folder(u"C:\\Program Files (x86)\\Vortaline ~!@#$%^&()"));
  EXPECT_FALSE(is_plain_folder(u"C:\\Program Files\\Vortal\u00EDne"));
  EXPECT_FALSE(is_plain_folder(u"C:\\Vortaline\x7F"));
  EXPECT_FALSE(is_plain_folder(u"C:\\Vorta\tline"));
  EXPECT_EQ(install_folder_of(u"C:\\Program Files\\Vortaline\\Vortaline.exe"), u"C:\\Program Files\\Vortaline");
  EXPECT_EQ(install_folder_of(u"Vortaline.exe"), u"");
}

// The launch limit is the runtime's JVM library: from a folder of 232 units its path is 259, the
// most a Windows path without long-path support holds; javaw.exe would still start up to 237 and
// Vortaline.exe up to 245, but the runtime they start could not load its JVM.
TEST(InstallFolder, TheLaunchLimitIsTheLongestFileAStartOpens) {
  const std::u16string at_limit = u"C:\\" + std::u16string(229, u'v');
  ASSERT_EQ(at_limit.size(), 232u);
  const std::u16string jvm = at_limit + u"\\runtime\\bin\\server\\jvm.dll";
  EXPECT_EQ(jvm.size(), 259u);
  struct row {
    std::size_t length;
    bool fits;
  };
  for (const row r : {row{3, true}, row{232, true}, row{233, false}, row{237, false}, row{238, false},
                      row{245, false}, row{246, false}}) {
    SCOPED_TRACE(r.length);
    // The length counts the three units of the drive prefix, so the row of 3 is the bare root.
    const std::u16string folder = u"C:\\" + std::u16string(r.length - 3, u'v');
    EXPECT_EQ(installation::fits_launch_limit(folder), r.fits);
    // Works the answer out again from the list of launch files, so a longer file added there
    // without a new limit fails this test.
    bool every_file_fits = true;
    for (std::u16string_view file : installation::launch_files) {
      every_file_fits = every_file_fits && folder.size() + file.size() <= 259;
    }
    EXPECT_EQ(every_file_fits, r.fits);
  }
}

// A stand-in for GetModuleFileNameW over a path of a given length.
struct module_path_stub {
  std::u16string path;
  std::vector<std::uint32_t> sizes_tried;
  // A path that does not fit is cut and the return equals `size`, as the Windows call does. A path
  // of exactly `size` units also returns `size`, so it counts as not fitting. No terminator is
  // written.
  std::uint32_t operator()(char16_t* buffer, std::uint32_t size) {
    sizes_tried.push_back(size);
    std::uint32_t n = path.size() < size ? static_cast<std::uint32_t>(path.size()) : size;
    for (std::uint32_t k = 0; k < n; ++k) buffer[k] = path[k];
    return n;
  }
};

TEST(ModulePath, BufferGrowsUntilThePathFits) {
  module_path_stub stub{u"C:\\" + std::u16string(296, u'a') + u"\\V.exe"};
  std::vector<std::uint32_t>* tried = &stub.sizes_tried;
  // The lambda refers to the stub, so the sizes are recorded in this object and not in a copy.
  std::u16string path = find_module_path([&](char16_t* b, std::uint32_t s) { return stub(b, s); });
  EXPECT_EQ(path, stub.path);
  EXPECT_EQ(*tried, (std::vector<std::uint32_t>{260, 520}));

  // 260 doubled seven times is 33280. This path fills even that buffer, so the search gives up
  // with an empty result; one unit less fits.
  module_path_stub huge{std::u16string(33280, u'a')};
  EXPECT_EQ(find_module_path([&](char16_t* b, std::uint32_t s) { return huge(b, s); }), u"");
  EXPECT_EQ(huge.sizes_tried,
            (std::vector<std::uint32_t>{260, 520, 1040, 2080, 4160, 8320, 16640, 33280}));

  module_path_stub longest{std::u16string(33279, u'a')};
  EXPECT_EQ(find_module_path([&](char16_t* b, std::uint32_t s) { return longest(b, s); }).size(), 33279u);

  // A return of 0 is a failed call and gives an empty path.
  EXPECT_EQ(find_module_path([](char16_t*, std::uint32_t) -> std::uint32_t { return 0; }), u"");
}

}  // namespace
}  // namespace vortaline::launcher
