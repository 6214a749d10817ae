// Temporary names of outputs and the retry schedule of their commit.
#include "media/output_file.h"
#include "media/output_target.h"

#include <gtest/gtest.h>

namespace vortaline::media {
namespace {

// The suffix goes before the last dot of the last component, so the temporary file keeps its
// extension. Both slashes end a folder, and a dot in a folder name, as in a.b, does not count.
TEST(PartialPath, WhereParcialGoes) {
  struct row {
    std::u16string final_path;
    std::u16string partial;
  };
  // A dot right after a separator starts a name rather than an extension, so .mp4 in a folder gets
  // the suffix at its end. Without a folder the same name is split at the dot.
  const row rows[] = {
      {u"C:\\saida\\video.mp4", u"C:\\saida\\video.parcial.mp4"},
      {u"C:\\saida\\video", u"C:\\saida\\video.parcial"},
      {u"C:\\a.b\\saida", u"C:\\a.b\\saida.parcial"},
      {u"C:\\pasta\\.mp4", u"C:\\pasta\\.mp4.parcial"},
      {u".mp4", u".parcial.mp4"},
      {u"x.tar.gz", u"x.tar.parcial.gz"},
      {u"/home/u/a.b/saida", u"/home/u/a.b/saida.parcial"},
      {u"/home/u/v.m4a", u"/home/u/v.parcial.m4a"},
      {u"C:\\x/y.png", u"C:\\x/y.parcial.png"},
      {u"C:/x\\y.png", u"C:/x\\y.parcial.png"},
      {u"C:\\pasta\\a.", u"C:\\pasta\\a.parcial."},
  };
  for (const auto& r : rows) EXPECT_EQ(partial_path<char16_t>(r.final_path), r.partial);
  EXPECT_EQ(partial_path<char>("/srv/v.mp4"), "/srv/v.parcial.mp4");
}

TEST(PartialPath, LongNames) {
  // Inserted while the whole name is shorter than 2039 units.
  std::u16string name(2034, u'a');
  // 2034 + 4 = 2038 units, the longest name that still takes the insertion; the result has 2046.
  EXPECT_EQ(partial_path<char16_t>(name + u".mp4"), name + u".parcial.mp4");
  // At 2039 the temporary name is the final one with ".parcial" after it, cut to 2047 units.
  std::u16string longer(2035, u'a');
  std::u16string result = partial_path<char16_t>(longer + u".mp4");
  // 2039 + 8 is exactly 2047, so nothing is cut yet.
  EXPECT_EQ(result, longer + u".mp4.parcial");
  std::u16string huge(3000, u'a');
  // The cut falls inside the name itself, so the suffix is lost entirely.
  EXPECT_EQ(partial_path<char16_t>(huge), huge.substr(0, 2047));
}

TEST(CommitOutput, RetrySchedule) {
  EXPECT_EQ(commit_retry_wait_ms(0), 100u);
  EXPECT_EQ(commit_retry_wait_ms(1), 200u);
  EXPECT_EQ(commit_retry_wait_ms(2), 400u);
  EXPECT_EQ(commit_retry_wait_ms(3), 800u);
  EXPECT_EQ(commit_retry_wait_ms(8), 800u);
  std::uint64_t total = 0;
  // Ten attempts have nine waits between them, as none follows the last: 100 + 200 + 400 + 6 × 800
  // = 5500 ms.
  for (int n = 0; n < commit_max_attempts - 1; ++n) total += commit_retry_wait_ms(n);
  EXPECT_LT(total, commit_budget_ms) << "ten attempts fit in the budget";
  for (std::uint32_t e : {5u, 32u, 33u}) EXPECT_TRUE(commit_error_retried(e));
  for (std::uint32_t e : {2u, 3u, 17u, 112u}) EXPECT_FALSE(commit_error_retried(e));
}

TEST(WindowsDevicePath, ReservedNamesInAnyFolderAndTheDeviceNamespace) {
  struct row {
    std::wstring_view path;
    bool device;
  };
  const row rows[] = {
      {L"NUL", true},
      {L"nul", true},
      {L"C:\\saida\\NUL", true},
      {L"C:\\saida\\nul.wav", true},
      {L"C:\\saida\\Con .txt", true},
      {L"COM1", true},
      {L"lpt9.png", true},
      {L"CONIN$", true},
      {L"C:/x/conout$", true},
      {L"\\\\.\\COM3", true},
      {L"//./PhysicalDrive0", true},
      {L"C:\\saida\\nula.wav", false},
      {L"C:\\saida\\COM10", false},
      {L"C:\\saida\\COM", false},
      {L"C:\\NUL\\saida.wav", false},
      {L"CONIN$.txt", false},
      {L"\\\\?\\C:\\saida.wav", false},
      {L"C:\\saida\\video.mp4", false},
  };
  for (const auto& r : rows) EXPECT_EQ(windows_device_path(r.path), r.device) << std::string(r.path.begin(), r.path.end());
}

}  // namespace
}  // namespace vortaline::media
