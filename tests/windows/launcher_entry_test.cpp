// Vortaline.exe's entry sequence and launch checks: the real executable under Wine, with the
// message boxes read as the user sees them.
#include <gtest/gtest.h>

#include "support_win.h"

namespace vortaline::testing {
namespace {

constexpr wchar_t runtime_missing_text[] =
    L"O Vortaline não encontrou o Java de 64 bits que vem com ele (runtime\\bin\\javaw.exe).\n\n"
    L"Reinstale o Vortaline com o instalador completo.";
constexpr wchar_t app_files_text[] =
    L"Os arquivos do Vortaline estão incompletos (app\\Vortaline.jar ou app\\Vortaline.args).\n\n"
    L"Reinstale o Vortaline com o instalador completo.";
constexpr wchar_t invalid_command_text[] = L"O Vortaline foi chamado com um comando interno inválido.";
// A well-formed secret of 32 lowercase hexadecimal digits. The bad secrets further down differ
// from it in length or in case.
constexpr wchar_t secret[] = L"0123456789abcdef0123456789abcdef";

// The run ended with `code` after exactly one error box with `text` and an OK button.
void expect_one_error_box(const run_result& r, DWORD code, const std::wstring& text) {
  // A failed ASSERT leaves this helper but not the test that called it, so the caller goes on with
  // its next check. The assertion on the number of boxes has to come before boxes[0] is read.
  ASSERT_TRUE(r.started);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, code);
  ASSERT_EQ(r.boxes.size(), 1u);
  EXPECT_EQ(narrow(r.boxes[0].title), "Vortaline");
  EXPECT_EQ(narrow(r.boxes[0].text), narrow(text));
  EXPECT_EQ(r.boxes[0].icon, seen_box::icon_kind::error);
  EXPECT_EQ(r.boxes[0].buttons, std::vector<std::wstring>{L"OK"});
}

// One row of a table of defects. `name` appears in the trace of a failed check.
struct broken_install {
  const char* name;
  install_knobs knobs;
};

// Each installation, broken in its own way, is refused with the same code and box.
void expect_each_refused(const std::vector<broken_install>& rows, DWORD code, const std::wstring& text) {
  for (const broken_install& r : rows) {
    // The checks fail inside a shared helper, so the trace is what tells which row was being run.
    SCOPED_TRACE(r.name);
    // A new installation for each row, so the defects do not add up.
    test_install install(r.knobs);
    expect_one_error_box(run_program(install.exe(), {}), code, text);
  }
}

TEST(LauncherEntry, FolderWithAnAccentIsRefusedInEveryModeAndShown) {
  test_install install({}, L"Vortal\u00EDne");
  // Built at run time because the box names the actual folder of this installation.
  const std::wstring expected = L"O Vortaline está numa pasta com acento ou caractere especial:\n" + install.folder() +
                                L"\n\nO Java do programa exige pasta só com letras sem acento. Reinstale o Vortaline "
                                L"em C:\\Program Files\\Vortaline.";
  expect_one_error_box(run_program(install.exe(), {}), 206, expected);
  // The rule comes before the mode: an applier started from there ends the same way.
  expect_one_error_box(run_program(install.exe(), {L"--vortaline-aplicar", L"i.txt", L"5000", secret}), 206, expected);
}

TEST(LauncherEntry, FolderWithSpacesAndParenthesesPasses) {
  test_install install({}, L"Vortaline (teste) 1");
  run_result r = run_program(install.exe(), {});
  EXPECT_EQ(r.exit_code, 0u);
  EXPECT_TRUE(r.boxes.empty());
}

// Five defects of the runtime share code 200 and one text. java.exe is required as well as
// javaw.exe, though the application is started with the latter.
TEST(LauncherEntry, RuntimeMustBeAnX64JavaWithItsJvm) {
  install_knobs x86, missing_javaw, not_image, no_jvm, no_java;
  x86.javaw = install_knobs::javaw_kind::x86;
  missing_javaw.javaw = install_knobs::javaw_kind::missing;
  not_image.javaw = install_knobs::javaw_kind::not_an_image;
  no_jvm.jvm_dll = false;
  no_java.java_exe = false;
  expect_each_refused({{"javaw.exe built for x86", x86},
                       {"javaw.exe missing", missing_javaw},
                       {"javaw.exe not an image", not_image},
                       {"jvm.dll missing", no_jvm},
                       {"java.exe missing", no_java}},
                      200, runtime_missing_text);
}

TEST(LauncherEntry, JarMustBeAZipAndArgsPlainText) {
  install_knobs short_jar, no_jar, empty_args, binary_args, high_args;
  // One byte less than the 22-byte end record, which is the smallest possible zip.
  short_jar.jar = small_zip().substr(0, 21);
  no_jar.jar_present = false;
  empty_args.args = "";
  // The explicit length keeps the NUL in the string: eight characters of "-Xmx512m", the NUL, CR
  // and LF make 11.
  binary_args.args = std::string("-Xmx512m\0\r\n", 11);
  // The two escaped bytes are the UTF-8 form of one accented letter, and both lie above 0x7E.
  high_args.args = "-Dnome=Jo\xC3\xA3o\r\n";
  expect_each_refused({{"21-byte jar", short_jar},
                       {"jar missing", no_jar},
                       {"empty args file", empty_args},
                       {"args file with a NUL byte", binary_args},
                       {"args file with bytes above 0x7E", high_args}},
                      201, app_files_text);
}

// Covers a command spelt in capitals, a recovery command with an argument too many and an applier
// command with arguments missing. These errors in the form of the command are shown to the user.
TEST(LauncherEntry, InvalidInternalCommandsEndWith209AndTheirBox) {
  test_install install;
  expect_one_error_box(run_program(install.exe(), {L"--VORTALINE-APLICAR", L"i.txt", L"5000", secret}), 209,
                       invalid_command_text);
  expect_one_error_box(run_program(install.exe(), {L"--vortaline-recuperar", L"x"}), 209, invalid_command_text);
  expect_one_error_box(run_program(install.exe(), {L"--vortaline-aplicar", L"i.txt"}), 209, invalid_command_text);
}

// The first argument lacks the last letter of the prefix and the second has an accented letter
// inside it. Neither may be taken for a command, so both go the way of an ordinary document name.
TEST(LauncherEntry, ArgumentsThatOnlyResembleCommandsAreFilesToOpen) {
  test_install install;
  for (const wchar_t* arg : {L"--vortalin", L"--vort\u00E1line-aplicar", L"documento.txt"}) {
    run_result r = run_program(install.exe(), {arg});
    EXPECT_EQ(r.exit_code, 0u) << narrow(arg);
    EXPECT_TRUE(r.boxes.empty()) << narrow(arg);
  }
}

// The command has the right form here but a bad value, which ends with the same 209 and no box.
// The ports are zero, one with a leading zero, one above the 16-bit maximum of 65535 and one with
// six digits. The secrets are one digit short and partly in capitals.
TEST(LauncherEntry, BadApplierPortOrSecretEndsWith209WithoutABox) {
  test_install install;
  const std::vector<std::vector<std::wstring>> cases = {
      {L"0", secret},
      {L"08", secret},
      {L"65536", secret},
      {L"123456", secret},
      {L"5000", L"0123456789abcdef0123456789abcde"},
      {L"5000", L"0123456789ABCDEF0123456789abcdef"},
  };
  for (const auto& c : cases) {
    run_result r = run_program(install.exe(), {L"--vortaline-aplicar", L"i.txt", c[0], c[1]});
    EXPECT_EQ(r.exit_code, 209u) << narrow(c[0]) << " " << narrow(c[1]);
    EXPECT_TRUE(r.boxes.empty());
  }
}

}  // namespace
}  // namespace vortaline::testing
