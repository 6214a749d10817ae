// Vortaline.exe's entry sequence and launch checks, run for real under Wine.
#include <gtest/gtest.h>

#include "support_win.h"

namespace vortaline::testing {
namespace {

constexpr wchar_t runtime_missing_text[] =
    L"O Vortaline não encontrou o Java de 64 bits que vem com ele (runtime\\bin\\javaw.exe).\n\n"
    L"Reinstale o Vortaline com o instalador completo.";

TEST(LauncherEntry, Probe) {
  install_knobs knobs;
  knobs.javaw = install_knobs::javaw_kind::x86;
  test_install install(knobs);
  run_result r = run_program(install.exe(), {});
  EXPECT_EQ(r.exit_code, 200u);
  ASSERT_EQ(r.boxes.size(), 1u);
  EXPECT_EQ(narrow(r.boxes[0].text), narrow(runtime_missing_text));
  EXPECT_EQ(r.boxes[0].icon, seen_box::icon_kind::error);
  for (auto& b : r.boxes[0].buttons) printf("button %s\n", narrow(b).c_str());
}

}  // namespace
}  // namespace vortaline::testing
