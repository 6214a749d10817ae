/*
 * Checks how the program's arguments decide its run mode, and which port and secret strings are
 * accepted for the applier. The mode cases go as whole argument lists through a small wrapper to
 * the parser, with the program name counted as the first entry. The two validators are tested
 * apart from it, one string at a time. No state is shared, so the tests can run in any order.
 */
#include "vortaline_exe/mode.h"

#include <gtest/gtest.h>

#include <vector>

namespace vortaline::exe {
namespace {

run_mode mode_of(std::vector<const char16_t*> args) { return parse_mode(args); }

TEST(ParseMode, ChoosesTheModeFromTheFirstArgumentAndTheCount) {
  struct row {
    std::vector<const char16_t*> args;
    run_mode expected;
  };
  // The counts include the program name: 3 for the orchestrator, 5 for the applier and 2 for
  // recovery. A known command with another count is invalid and does not fall back to launch. A
  // null first argument is treated as an ordinary launch.
  const row rows[] = {
      {{u"V.exe"}, run_mode::launch},
      {{u"V.exe", u"C:\\docs\\a.txt"}, run_mode::launch},
      {{u"V.exe", nullptr}, run_mode::launch},
      {{u"V.exe", u"--vortaline-orquestrar", u"i.txt"}, run_mode::orchestrator},
      {{u"V.exe", u"--vortaline-orquestrar"}, run_mode::invalid},
      {{u"V.exe", u"--vortaline-aplicar", u"i.txt", u"5000", u"0123456789abcdef0123456789abcdef"}, run_mode::applier},
      {{u"V.exe", u"--vortaline-aplicar", u"i.txt"}, run_mode::invalid},
      {{u"V.exe", u"--vortaline-recuperar"}, run_mode::recovery},
      {{u"V.exe", u"--vortaline-recuperar", u"x"}, run_mode::invalid},
      // The prefix test ignores case, the command test does not.
      {{u"V.exe", u"--VORTALINE-APLICAR", u"i.txt", u"5000", u"0123456789abcdef0123456789abcdef"}, run_mode::invalid},
      {{u"V.exe", u"--Vortaline-x"}, run_mode::invalid},
      {{u"V.exe", u"--vortaline-"}, run_mode::invalid},
      {{u"V.exe", u"--vortaline-recuperarx"}, run_mode::invalid},
      // Shorter than the prefix, or a unit above 127 inside it: a file to open.
      {{u"V.exe", u"--vortalin"}, run_mode::launch},
      {{u"V.exe", u"--vortal\u00EDne-recuperar"}, run_mode::launch},
      {{u"V.exe", u"--vortaline\u00E9"}, run_mode::launch},
      {{u"V.exe", u""}, run_mode::launch},
  };
  for (const row& r : rows) {
    EXPECT_EQ(mode_of(r.args), r.expected) << "argument count " << r.args.size();
  }
}

TEST(ApplierArguments, PortIsOneTo65535WithoutLeadingZero) {
  for (const char16_t* good : {u"1", u"80", u"5000", u"65535"}) EXPECT_TRUE(is_valid_applier_port(good));
  // 65536 is one past the largest 16-bit port and must be refused, not wrapped to 0. Signs, spaces
  // and trailing letters are refused too, so each port has exactly one accepted spelling.
  for (const char16_t* bad : {u"", u"0", u"08", u"65536", u"123456", u"99999", u"12a", u"-1", u"+80", u" 80"}) {
    EXPECT_FALSE(is_valid_applier_port(bad));
  }
}

TEST(ApplierArguments, SecretIs32LowercaseHexDigits) {
  EXPECT_TRUE(is_valid_applier_secret(u"0123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(is_valid_applier_secret(u"0123456789abcdef0123456789abcde"));     // 31
  EXPECT_FALSE(is_valid_applier_secret(u"0123456789abcdef0123456789abcdef0"));   // 33
  EXPECT_FALSE(is_valid_applier_secret(u"0123456789Abcdef0123456789abcdef"));    // uppercase
  // The right length, but with a 'g' in the middle, so every position has to be checked.
  EXPECT_FALSE(is_valid_applier_secret(u"0123456789abcdeg0123456789abcdef"));
}

}  // namespace
}  // namespace vortaline::exe
