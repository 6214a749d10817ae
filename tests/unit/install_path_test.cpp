/*
 * The tests cover two path predicates with literal strings: one accepts an absolute path on a
 * drive letter, the other a path strictly below a folder. The second ignores the case of ASCII
 * letters and a long-path prefix in front of a drive path.
 */
#include "updater/install_path.h"

#include <gtest/gtest.h>

namespace vortaline::updater {
namespace {

TEST(InstallPath, AbsoluteDrivePaths) {
  EXPECT_TRUE(is_absolute_drive_path(u"C:\\"));
  EXPECT_TRUE(is_absolute_drive_path(u"c:\\Program Files\\Vortaline"));
  EXPECT_FALSE(is_absolute_drive_path(u"C:"));
  EXPECT_FALSE(is_absolute_drive_path(u"C:dados"));
  EXPECT_FALSE(is_absolute_drive_path(u"C:\\a\\"));
  EXPECT_FALSE(is_absolute_drive_path(u"C:\\a\\\\b"));
  EXPECT_FALSE(is_absolute_drive_path(u"C:\\a\\..\\b"));
  EXPECT_FALSE(is_absolute_drive_path(u"C:\\a\\.\\b"));
  EXPECT_FALSE(is_absolute_drive_path(u"C:\\a/b"));
  EXPECT_FALSE(is_absolute_drive_path(u"C:\\a:b"));
  // The length is given because a view made from the literal alone would end at the zero and test
  // C:\a; six units keep the zero and the b.
  EXPECT_FALSE(is_absolute_drive_path(std::u16string_view(u"C:\\a\0b", 6)));
  EXPECT_FALSE(is_absolute_drive_path(u"\\\\server\\share"));
  EXPECT_FALSE(is_absolute_drive_path(u"1:\\a"));
}

TEST(InstallPath, InsideFolder) {
  struct row {
    const char16_t* path;
    const char16_t* folder;
    bool inside;
  };
  // C:\Program FilesX\V starts with the folder's text but is refused, because the match has to end
  // at a backslash, and a folder does not count as inside itself. The drive root as folder already
  // ends in that backslash.
  const row rows[] = {
      {u"C:\\Program Files", u"C:\\Program Files", false},
      {u"C:\\Program FilesX\\V", u"C:\\Program Files", false},
      {u"C:\\Program Files (x86)\\V", u"C:\\Program Files", false},
      {u"c:\\program files\\V", u"C:\\Program Files", true},
      {u"\\\\?\\C:\\Program Files\\Vortaline", u"C:\\Program Files", true},
      {u"\\\\?\\C:\\Program Files\\Vortaline\\", u"C:\\Program Files\\", true},
      {u"\\\\?\\UNC\\server\\share\\V", u"C:\\Program Files", false},
      {u"D:\\Program Files\\V", u"C:\\Program Files", false},
      {u"C:\\a", u"C:\\", true},
      {u"C:\\", u"C:\\", false},
      {u"C:\\Program Files\\..\\x", u"C:\\Program Files", false},
      {u"C:\\PROGRAM FILES\\\u00c9", u"C:\\Program Files", true},
      {u"C:\\Program Fil\u00c9s\\V", u"C:\\Program Fil\u00e9s", false},  // only ASCII letters fold
  };
  for (std::size_t k = 0; k < std::size(rows); ++k) {
    EXPECT_EQ(is_inside_folder(rows[k].path, rows[k].folder), rows[k].inside) << "row " << k;
  }
}

}  // namespace
}  // namespace vortaline::updater
