/*
 * Checks how the program's argument list is turned into a run mode. Tables of argument lists go
 * through parse_mode, first for the mode alone and then for the fields read from an applier
 * command line. The decision has two stages: the first argument and the count settle the mode, and
 * the port and secret settle whether the arguments are valid. A reserved command that is misspelt
 * or has the wrong count must come out as invalid and not as a launch, which would treat it as a
 * file to open.
 */
#include "vortaline_exe/mode.h"

#include <gtest/gtest.h>

#include <vector>

namespace vortaline::exe {
namespace {

run_mode mode_of(std::vector<const char16_t*> args) { return parse_mode(args).mode; }

TEST(ParseMode, ChoosesTheModeFromTheFirstArgumentAndTheCount) {
  struct row {
    std::vector<const char16_t*> args;
    run_mode expected;
  };
  // args[0] is the program itself, so the applier needs five items in all and the recovery two. A
  // null or empty first argument counts as an ordinary launch.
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

TEST(ParseMode, AnApplierWithABrokenPortOrSecretIsTheApplierModeRefusedLater) {
  const std::vector<const char16_t*> good = {u"V.exe", u"--vortaline-aplicar", u"C:\\i.txt", u"5000",
                                             u"0123456789abcdef0123456789abcdef"};
  const mode_choice chosen = parse_mode(good);
  EXPECT_TRUE(chosen.arguments_valid);
  EXPECT_EQ(chosen.command.intent_path, u"C:\\i.txt");
  EXPECT_EQ(chosen.command.port, 5000);
  EXPECT_EQ(chosen.command.secret, u"0123456789abcdef0123456789abcdef");
  for (std::size_t item : {3u, 4u}) {
    std::vector<const char16_t*> broken = good;
    // Item 3 is the port and item 4 the secret. A leading zero spoils the first and capital hex
    // digits the second. Each round starts from a fresh copy of `good`, so one fault is tested at
    // a time.
    broken[item] = item == 3 ? u"08" : u"0123456789ABCDEF0123456789abcdef";
    const mode_choice refused = parse_mode(broken);
    EXPECT_EQ(refused.mode, run_mode::applier) << item;
    EXPECT_FALSE(refused.arguments_valid) << item;
  }
}

}  // namespace
}  // namespace vortaline::exe
