/*
 * Checks three path rules against tables of accepted and refused names: reserved device names,
 * absolute Windows paths and the relative paths of a manifest. The device rule is tested alone
 * first and then again through the two path checks, which must apply it to a path's components.
 * Most refused rows break a single rule, so a failing row points at the rule that changed.
 */
#include "updater/path_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace vortaline::updater {
namespace {

TEST(ReservedDeviceName, FoldsCaseIgnoresExtensionsAndTrailingSpaces) {
  // The name is judged up to its first dot with trailing spaces removed: "prn  .x" becomes prn and
  // aux.tar.gz becomes aux. What remains must match in full, so conx and com0 pass, and .con
  // passes because nothing stands before its dot.
  const std::pair<std::u16string, bool> rows[] = {
      {u"con", true},       {u"CON", true},     {u"Nul.txt", true},  {u"aux.tar.gz", true}, {u"prn  .x", true},
      {u"com1", true},      {u"LPT9", true},    {u"com0", false},    {u"lpt", false},       {u"conx", false},
      {u".con", false},     {u"   ", false},    {u"", false},        {u"cons", false},      {u"co", false},
      {u"c\u00F6n", false}, {u"nul ", true},
      // The console's names, and COM and LPT with a superscript 1, 2 or 3, which Windows opens as devices.
      {u"CONIN$", true},     {u"conout$.txt", true}, {u"CONOUT$ ", true}, {u"conin", false}, {u"conout$$", false},
      {u"com\u00B9", true},  {u"COM\u00B2.log", true}, {u"lpt\u00B3", true}, {u"LPT\u00B9 .x", true},
      {u"com\u2074", false}, {u"com\u00B9\u00B9", false}, {u"\u00B9com", false},
  };
  for (const auto& [name, reserved] : rows) {
    // The narrowing only serves the failure message; characters beyond one byte are mangled there.
    EXPECT_EQ(is_reserved_device_name(name), reserved) << std::string(name.begin(), name.end());
  }
  // The check also accepts byte strings, the form in which manifest paths are held.
  EXPECT_TRUE(is_reserved_device_name(std::string_view("Com7.log")));
}

TEST(WindowsPath, AcceptsOnlyPlainAbsoluteLocalPaths) {
  // The drive, colon and backslash take 3 units, so 237 letters reach exactly 240, the longest
  // path accepted.
  const std::u16string long_ok = u"C:\\" + std::u16string(237, u'a');   // 240 units
  const std::u16string too_long = u"C:\\" + std::u16string(238, u'a');  // 241 units
  // Every component is tested for device names, folders included, as the lpt² row shows.
  // Components may not be empty or end in a dot or space. Surrogates must form a pair within one
  // component: the emoji passes, while a half on its own or a pair split by a backslash is
  // refused.
  const std::pair<std::u16string, bool> rows[] = {
      {u"C:\\dados", true},
      {u"c:\\Users\\Jos\u00E9\\AppData\\Local\\Vortaline\\intencao.txt", true},
      {u"D:\\a", true},
      {long_ok, true},
      {too_long, false},
      {u"C:\\", false},
      {u"C:dados", false},
      {u"\\\\servidor\\pasta\\x", false},
      {u"1:\\dados", false},
      {u"C:\\dados\\", false},
      {u"C:\\dados\\\\x", false},
      {u"C:\\dados.", false},
      {u"C:\\dados \\x", false},
      {u"C:\\dados\\nul.txt", false},
      {u"C:\\dados\\COM3", false},
      {u"C:\\dados\\CONIN$", false},
      {u"C:\\dados\\lpt\u00B2.txt\\x", false},
      {u"C:\\da/dos", false},
      {u"C:\\da:dos", false},
      {u"C:\\da*dos", false},
      {u"C:\\da?dos", false},
      {u"C:\\da\"dos", false},
      {u"C:\\da<dos", false},
      {u"C:\\da|dos", false},
      {u"C:\\da\tdos", false},
      {u"C:\\da\u0085dos", false},
      {u"C:\\da\u007Fdos", false},
      {u"C:\\a\U0001F600b", true},
      {u"C:\\a\xD83D", false},
      {u"C:\\a\xD83D\\\xDE00", false},
      {u"C:\\a\xDE00", false},
  };
  for (const auto& [path, ok] : rows) {
    EXPECT_EQ(check_windows_path(path), ok) << std::string(path.begin(), path.end());
  }
}

TEST(ManifestPath, AcceptsRelativePathsUnderAppOrDrivers) {
  // Stricter than the Windows check: the root must be app or drivers in lower case, the separator
  // is the forward slash, and spaces and bytes outside ASCII are refused. The two long rows sit on
  // either side of the length limit, at 124 and 125 bytes in total.
  const std::pair<std::string, bool> rows[] = {
      {"app/Vortaline.jar", true},
      {"drivers/x64/leitor.sys", true},
      {"app/com0", true},
      {"app/a-b_c.d/e", true},
      {"app/" + std::string(120, 'x'), true},
      {"app/" + std::string(121, 'x'), false},
      {"", false},
      {"app", false},
      {"app/", false},
      {"/app/x", false},
      {"app//x", false},
      {"runtime/x.dll", false},
      {"App/x", false},
      {"app/../x", false},
      {"app/./x", false},
      {"app/a./b", false},
      {"app/con.txt", false},
      {"drivers/x/COM1", false},
      {"app/a b", false},
      {"app\\x", false},
      {"app/\xC3\xA9", false},
  };
  for (const auto& [path, ok] : rows) EXPECT_EQ(check_manifest_path(path), ok) << path;
}

}  // namespace
}  // namespace vortaline::updater
