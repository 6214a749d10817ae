/*
 * Checks decide_entry against a table: from an operation, the places where an entry's file is
 * present and whether its hash fits, the function names the moves still to make. It gets only
 * these values, so no disk is built.
 */
#include "updater/swap_engine.h"

#include <gtest/gtest.h>

namespace vortaline::updater {
namespace {

TEST(SwapEngine, DecidesEachEntryFromWhereItsFilesAre) {
  struct row {
    journal_operation op;
    bool install, novo, old, hash_ok;
    entry_moves expected;
  };
  // For a replacement, the good rows follow one swap: install and novo give both, old and novo
  // give from_novo, install and old give none. A staged copy with a wrong hash is inconsistent,
  // and so is the operation code 3, even with every flag true.
  const row rows[] = {
      {journal_operation::substituir, true, false, false, true, entry_moves::inconsistent},
      {journal_operation::substituir, true, true, false, false, entry_moves::inconsistent},
      {journal_operation::substituir, false, true, true, false, entry_moves::inconsistent},
      {journal_operation::substituir, false, true, false, true, entry_moves::inconsistent},
      {journal_operation::substituir, true, true, false, true, entry_moves::both},
      {journal_operation::substituir, false, true, true, true, entry_moves::from_novo},
      {journal_operation::substituir, true, true, true, true, entry_moves::from_novo},
      {journal_operation::substituir, true, false, true, true, entry_moves::none},
      {journal_operation::adicionar, false, false, false, true, entry_moves::inconsistent},
      {journal_operation::adicionar, true, false, false, true, entry_moves::none},
      {journal_operation::adicionar, false, true, false, true, entry_moves::from_novo},
      {journal_operation::adicionar, true, true, false, true, entry_moves::from_novo},
      {journal_operation::adicionar, false, true, false, false, entry_moves::inconsistent},
      {journal_operation::remover, true, false, false, true, entry_moves::to_old},
      {journal_operation::remover, false, false, true, true, entry_moves::none},
      {static_cast<journal_operation>(3), true, true, true, true, entry_moves::inconsistent},
  };
  for (std::size_t k = 0; k < std::size(rows); ++k) {
    const row& r = rows[k];
    // EXPECT lets the later rows run after a mismatch; the index counts from 0, so "row 4" is the
    // replacement that expects both.
    EXPECT_EQ(decide_entry(r.op, r.install, r.novo, r.old, r.hash_ok), r.expected) << "row " << k;
  }
}

}  // namespace
}  // namespace vortaline::updater
