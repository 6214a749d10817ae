#include "updater/swap_engine.h"

#include <gtest/gtest.h>

namespace vortaline::updater {
namespace {

TEST(SwapEngine, DecidesEachEntryFromWhereItsFilesAre) {
  constexpr int both = move_to_old | move_from_novo;
  struct row {
    journal_operation op;
    bool install, novo, old, hash_ok;
    int expected;
  };
  const row rows[] = {
      {journal_operation::substituir, true, false, false, true, entry_inconsistent},
      {journal_operation::substituir, true, true, false, false, entry_inconsistent},
      {journal_operation::substituir, false, true, true, false, entry_inconsistent},
      {journal_operation::substituir, false, true, false, true, entry_inconsistent},
      {journal_operation::substituir, true, true, false, true, both},
      {journal_operation::substituir, false, true, true, true, move_from_novo},
      {journal_operation::substituir, true, true, true, true, move_from_novo},
      {journal_operation::substituir, true, false, true, true, 0},
      {journal_operation::adicionar, false, false, false, true, entry_inconsistent},
      {journal_operation::adicionar, true, false, false, true, 0},
      {journal_operation::adicionar, false, true, false, true, move_from_novo},
      {journal_operation::adicionar, true, true, false, true, move_from_novo},
      {journal_operation::adicionar, false, true, false, false, entry_inconsistent},
      {journal_operation::remover, true, false, false, true, move_to_old},
      {journal_operation::remover, false, false, true, true, 0},
      {static_cast<journal_operation>(3), true, true, true, true, entry_inconsistent},
  };
  for (std::size_t k = 0; k < std::size(rows); ++k) {
    const row& r = rows[k];
    EXPECT_EQ(decide_entry(r.op, r.install, r.novo, r.old, r.hash_ok), r.expected) << "row " << k;
  }
}

TEST(SwapEngine, ClassifiesWindowsErrors) {
  for (std::uint32_t code : {23u, 29u, 30u, 39u, 112u, 1117u, 1816u}) EXPECT_EQ(classify_io_error(code), io_disk) << code;
  for (std::uint32_t code : {2u, 3u}) EXPECT_EQ(classify_io_error(code), io_missing) << code;
  for (std::uint32_t code : {0u, 5u, 32u, 33u, 183u, 1224u}) EXPECT_EQ(classify_io_error(code), io_violation) << code;
}

TEST(SwapEngine, RecoveryResultsBecomeExitCodes) {
  const std::uint32_t expected[] = {0, 212, 215, 212, 217};
  for (int r = 0; r < 5; ++r) EXPECT_EQ(recovery_exit_code(r), expected[r]);
  EXPECT_EQ(recovery_exit_code(5), 212u);
  EXPECT_EQ(recovery_exit_code(-1), 212u);
}

}  // namespace
}  // namespace vortaline::updater
