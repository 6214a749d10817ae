// Real journals of an update in each of its states, damaged in every way a disk damages a small
// file: every bit flipped, cut at every length, zeros written over each line and over every tail.
// A damaged journal must never be trusted: recovery refuses it as unreadable, the launch gate
// sees it as unreadable, and not one file is moved or deleted. The one exception is an applied
// update's journal that the installation confirms (the second test): the start goes on, and what
// the journal held is set aside, never deleted.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "simulated_install.h"
#include "updater/apply_sequence.h"
#include "updater/journal.h"
#include "updater/swap_engine.h"

namespace vortaline::updater::testing {
namespace {

// Every damaged copy of `text`, each with what was done to it.
std::vector<std::pair<std::string, std::string>> damaged_copies(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string copy = text;
      copy[at] = static_cast<char>(copy[at] ^ (1 << bit));
      out.push_back({"bit " + std::to_string(bit) + " of byte " + std::to_string(at), copy});
    }
  }
  for (std::size_t length = 0; length < text.size(); ++length) {
    out.push_back({"cut to " + std::to_string(length) + " bytes", text.substr(0, length)});
    std::string zero_tail = text;
    for (std::size_t k = length; k < zero_tail.size(); ++k) zero_tail[k] = '\0';
    out.push_back({"zeros from byte " + std::to_string(length), zero_tail});
  }
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start) + 1;
    std::string zero_line = text;
    for (std::size_t k = start; k < end; ++k) zero_line[k] = '\0';
    out.push_back({"zeros over the line at byte " + std::to_string(start), zero_line});
    start = end;
  }
  return out;
}

// One crashed disk per journal state the applier leaves behind: the step in the middle of each
// state's stretch of the run (for COMPROMETIDO, half the files swapped).
std::map<journal_state, simulated_install> crashed_in_each_state(const update_plan& plan) {
  std::map<journal_state, std::vector<long>> stops;
  for (apply_ending order : {apply_ending::commit, apply_ending::undo}) {
    simulated_install whole(plan);
    apply_update(whole.ops(), plan.entries, order, &simulated_install::discard_old);
    for (long k = 1; k <= whole.steps_done(); ++k) {
      simulated_install disk(plan);
      disk.stop_after(k);
      apply_update(disk.ops(), plan.entries, order, &simulated_install::discard_old);
      if (disk.has_journal()) stops[disk.journal_state()].push_back(k * 2 + (order == apply_ending::undo));
    }
  }
  std::map<journal_state, simulated_install> out;
  for (const auto& [state, at] : stops) {
    const long chosen = at[at.size() / 2];
    simulated_install disk(plan);
    disk.stop_after(chosen / 2);
    apply_update(disk.ops(), plan.entries, chosen % 2 ? apply_ending::undo : apply_ending::commit,
                 &simulated_install::discard_old);
    disk.revive();
    out.emplace(state, disk);
  }
  return out;
}

TEST(JournalDamage, NoDamagedJournalIsTrustedAndNothingIsMovedOrDeleted) {
  auto plan = make_plan(8, {0, 0, 1, 2});
  const std::map<journal_state, simulated_install> crashed = crashed_in_each_state(*plan);
  // Every state the journal passes through is there.
  for (journal_state s : {journal_state::preparado, journal_state::comprometido, journal_state::aplicado,
                          journal_state::concluido, journal_state::revertendo, journal_state::revertido}) {
    ASSERT_EQ(crashed.count(s), 1u) << s;
  }
  std::printf("%-14s %6s %6s %10s\n", "state", "bytes", "cases", "unreadable");
  long total = 0;
  for (const auto& [state, disk] : crashed) {
    const std::string text = disk.journal_text();
    long refused = 0;
    const auto copies = damaged_copies(text);
    for (const auto& [what, damaged] : copies) {
      SCOPED_TRACE(::testing::Message() << "journal " << journal_state_name(state) << ", " << what);
      simulated_install copy = disk;
      copy.replace_journal_text(damaged);
      const long before = copy.steps_done();

      journal_state parsed = journal_state::none;
      std::vector<journal_entry> entries;
      ASSERT_FALSE(parse_journal(damaged, journal_entry_capacity, parsed, entries));
      ASSERT_EQ(state_blocks_start(parsed), gate_decision::unreadable);  // the gate offers recovery, no start
      ASSERT_EQ(recover(copy).result, recovery_result::unreadable);
      ASSERT_EQ(copy.steps_done(), before) << "recovery touched the disk";
      for (place where : {place::install, place::novo, place::old}) ASSERT_EQ(copy.files(where), disk.files(where));
      ASSERT_EQ(copy.journal_text(), damaged);
      ++refused;
    }
    std::printf("%-14s %6zu %6zu %10ld\n", std::string(journal_state_name(state)).c_str(), text.size(), copies.size(),
                refused);
    total += static_cast<long>(copies.size());
  }
  RecordProperty("damaged_journals", static_cast<int>(total));
}

// A damaged journal whose first line still reads APLICADO lets the start go on only when the
// installation confirms the new version. Every damaged copy of every state's journal is judged on
// every crashed disk (the half-swapped one among them, a mixed installation): none is ever taken
// for the new version unless the installation is exactly the new version.
TEST(JournalDamage, ADamagedJournalIsTakenForAnAppliedUpdateOnlyWhenTheInstallationIsTheNewVersion) {
  auto plan = make_plan(8, {0, 0, 1, 2});
  const std::map<journal_state, simulated_install> crashed = crashed_in_each_state(*plan);
  ASSERT_FALSE(crashed.at(journal_state::comprometido).files(place::install) == plan->new_tree);
  // The replaced file that stands for the version file of a real update.
  const std::string_view version_path = plan->entries.front().path;
  std::printf("%-14s %-14s %6s %9s\n", "journal", "disk", "cases", "confirmed");
  long confirmed_applied = 0;
  for (const auto& [text_state, text_disk] : crashed) {
    const auto copies = damaged_copies(text_disk.journal_text());
    for (const auto& [disk_state, disk] : crashed) {
      const file_map& install = disk.files(place::install);
      auto matches = [&](std::string_view path, std::string_view hash) {
        auto it = install.find(path);
        return it != install.end() && digest_of(it->second) == hash;
      };
      long confirmed = 0;
      for (const auto& [what, damaged] : copies) {
        SCOPED_TRACE(::testing::Message() << "journal " << journal_state_name(text_state) << ", " << what << ", disk "
                                          << journal_state_name(disk_state));
        if (!damaged_journal_shows_applied(damaged, version_path, disk.files(place::novo).empty(), matches)) continue;
        ASSERT_EQ(install, plan->new_tree) << "a mixed installation taken for the new version";
        ++confirmed;
      }
      std::printf("%-14s %-14s %6zu %9ld\n", std::string(journal_state_name(text_state)).c_str(),
                  std::string(journal_state_name(disk_state)).c_str(), copies.size(), confirmed);
      if (text_state == journal_state::aplicado && disk_state == journal_state::aplicado) confirmed_applied = confirmed;
    }
  }
  // Damage outside the state line and the digests (the seal, a removal's line, a cut) leaves it confirmed.
  EXPECT_GT(confirmed_applied, 0);
}

}  // namespace
}  // namespace vortaline::updater::testing
