// Command lines built with append_argument, split again by Windows' own CommandLineToArgvW: every
// argument must come back unchanged. The Java runtime's start and every internal start of
// Vortaline.exe depend on it.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/handle_win.h"
#include "support_win.h"

namespace vortaline::testing {
namespace {

std::vector<std::wstring> split(const std::wstring& line) {
  int count = 0;
  unique_local<LPWSTR*> argv(CommandLineToArgvW(line.c_str(), &count));
  std::vector<std::wstring> args;
  if (!argv.get()) return args;
  for (int k = 0; k < count; ++k) args.push_back(argv.get()[k]);
  return args;
}

TEST(CommandLineSplit, QuotedArgumentsComeBackUnchanged) {
  // The program name comes first: CommandLineToArgvW reads it by simpler rules of its own.
  const std::vector<std::wstring> hard = {
      L"plain",
      L"",
      L"two words",
      L"tab\there",
      L"new\nline",
      L"vertical\vtab",
      L"C:\\dir with space\\",
      L"C:\\dir with space\\\\",
      L"C:\\no-space\\",
      L"say \"hi\"",
      L"\"",
      L"\"\"",
      L"a\\\"b",
      L"a\\\\\"b c",
      L"\\\\server\\share\\x y",
      L"trailing space ",
      L" leading space",
      L"--out=C:\\o\\",
      L"-Dvortaline.abertura.token=aaaa:bbbb",
      L"m\U0001D11Esica ação",
      L"\\",
      L"\\\\\\",
      L"\" \\\" \\\\\"",
  };
  std::vector<char16_t> line(command_line_capacity);
  std::size_t length = 0;
  std::wstring exe = L"C:\\Program Files\\Vortaline\\runtime\\bin\\javaw.exe";
  ASSERT_TRUE(append_argument(line.data(), length, as_u16(exe.c_str())));
  for (const std::wstring& arg : hard) {
    ASSERT_TRUE(append_argument(line.data(), length, std::u16string_view(as_u16(arg.c_str()), arg.size())));
  }
  std::vector<std::wstring> back = split(std::wstring(as_wide(line.data()), length));
  ASSERT_EQ(back.size(), hard.size() + 1);
  EXPECT_EQ(back[0], exe);
  for (std::size_t k = 0; k < hard.size(); ++k) EXPECT_EQ(back[k + 1], hard[k]) << "argument " << k << ": " << narrow(hard[k]);
}

TEST(CommandLineSplit, EachHardCaseAlsoStandsAloneAtTheEnd) {
  // A quoted argument at the very end of the line is where doubled trailing backslashes matter.
  for (const wchar_t* arg : {L"C:\\a b\\", L"C:\\a b\\\\", L"x\\\"", L"", L"\t"}) {
    std::vector<char16_t> line(command_line_capacity);
    std::size_t length = 0;
    ASSERT_TRUE(append_argument(line.data(), length, u"prog"));
    ASSERT_TRUE(append_argument(line.data(), length, as_u16(arg)));
    std::vector<std::wstring> back = split(std::wstring(as_wide(line.data()), length));
    ASSERT_EQ(back.size(), 2u) << narrow(arg);
    EXPECT_EQ(back[1], arg) << narrow(arg);
  }
}

}  // namespace
}  // namespace vortaline::testing
