// The reopened version's confirmation: its text, and the wait for it over a stand-in machine whose
// clock moves only when the wait sleeps, so the 90 s window costs nothing.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "updater/channel_protocol.h"
#include "updater/reopening.h"

namespace vortaline::updater {
namespace {

// The text is compared byte for byte over the returned length. The two numbers given to the match
// are the file's write time and the wait's start: 500 against 500 is accepted, 499 against 500 is
// not.
TEST(ConfirmationText, BuildidBeforeVersaoAndAnExactMatchWrittenAfterTheWaitBegan) {
  intent order;
  order.buildid = 1234;
  order.versao = "10.2.0";
  char buffer[confirmation_text_capacity];
  std::size_t n = build_confirmation_text(order, buffer);
  const std::string expected = "VORTALINE-CONFIRMADO 1\nbuildid 1234\nversao 10.2.0\n";
  ASSERT_EQ(std::string(buffer, n), expected);
  EXPECT_TRUE(confirmation_matches(expected, expected, 500, 500));
  EXPECT_FALSE(confirmation_matches(expected, expected + "\n", 500, 500)) << "one extra LF";
  // Dropping the final LF must fail as surely as adding one, so a file caught before its last byte
  // does not count.
  EXPECT_FALSE(confirmation_matches(expected, expected.substr(0, n - 1), 500, 500));
  EXPECT_FALSE(confirmation_matches(expected, expected, 499, 500)) << "written before the wait began";
  std::string long_version(200, '1');
  order.versao = long_version;
  // A version of 200 characters yields length 0 instead of a shortened text.
  EXPECT_EQ(build_confirmation_text(order, buffer), 0u);
}

// The table fixes the precedence. A confirmation wins over any exit code and the deadline, an
// ended program is then judged by its code, and lateness matters only while the program still
// runs.
TEST(ReopenVerdict, ConfirmationFirstThenHowTheProgramEndedThenTheDeadline) {
  struct row {
    bool confirmed, ended;
    std::uint32_t code;
    bool late;
    reopening_verdict verdict;
  };
  // The exit codes do not split by range: 205 and 207 give prazo, but 206 between them gives
  // morreu. A code added to the program therefore needs its own row here.
  const row rows[] = {
      {true, false, 0, false, reopening_verdict::confirmada},
      {true, true, 0xC0000005u, false, reopening_verdict::confirmada},  // written, then the program crashed
      {true, false, 0, true, reopening_verdict::confirmada},
      {false, true, 0, false, reopening_verdict::prazo},  // normal ends: the new version may not have been the one that ran
      {false, true, 64, false, reopening_verdict::prazo},
      {false, true, 203, false, reopening_verdict::prazo},  // another instance took the start
      {false, true, 204, false, reopening_verdict::prazo},
      {false, true, 205, false, reopening_verdict::prazo},
      {false, true, 207, false, reopening_verdict::prazo},
      {false, true, 1, false, reopening_verdict::morreu},
      {false, true, 200, false, reopening_verdict::morreu},
      {false, true, 201, false, reopening_verdict::morreu},
      {false, true, 206, false, reopening_verdict::morreu},
      {false, true, 208, false, reopening_verdict::morreu},
      {false, true, 0xC0000005u, true, reopening_verdict::morreu},
      {false, false, 0, true, reopening_verdict::prazo},
      {false, false, 0, false, reopening_verdict::waiting},
  };
  for (const row& r : rows) {
    EXPECT_EQ(reopen_verdict(r.confirmed, r.ended, r.code, r.late), r.verdict)
        << r.confirmed << r.ended << " code " << r.code << " late " << r.late;
  }
  // The verdicts become the orders.
  EXPECT_EQ(order_for_verdict(reopening_verdict::confirmada), event_kind::commit);
  // Only morreu leads to an undo. Running out of time yields keep, and waiting yields no order, so
  // an undecided wait cannot commit or undo anything.
  EXPECT_EQ(order_for_verdict(reopening_verdict::morreu), event_kind::undo);
  EXPECT_EQ(order_for_verdict(reopening_verdict::prazo), event_kind::keep);
  EXPECT_EQ(order_for_verdict(reopening_verdict::waiting), std::nullopt);
}

// Lines are joined without a separator, so the expected texts must carry each line's own "\r\n".
class recorded_log final : public log_sink {
 public:
  std::string text;
  void write(std::string_view line) override { text += line; }
};

// A scripted machine: the confirmation appears and the program ends at given times (ms after
// the start of the test's clock). A wait sleeps until the next thing the real wait would wake
// for, or the time asked.
class scripted_reopening final : public reopening_system {
 public:
  // The clock is the same object the test hands to await_confirmation, so time spent in wait()
  // also counts towards the deadline.
  explicit scripted_reopening(fake_clock& clock) : clock_(clock) {}

  // Both times are absolute readings of the clock, not offsets from the reopening.
  std::optional<std::uint64_t> confirmed_at;  // when the right text is written
  std::optional<std::uint64_t> ended_at;
  std::uint32_t code = 0;
  bool watch_possible = true;
  bool reopen_possible = true;
  // A failed wait returns before touching the clock, so a test can tell that no time was spent.
  bool wait_fails = false;

  std::vector<std::string> calls;
  std::u16string watched;
  int checks = 0;
  std::vector<std::uint64_t> starts_seen;  // the wait start each check was given

  std::uint64_t system_time() override {
    calls.push_back("time");
    // The 1000 added keeps this time distinct from the tick clock's: at tick 700 it reads 1700, so
    // passing one for the other shows up.
    return 1000 + clock_.now;  // FILETIME-like: only its order matters
  }
  bool watch_folder(std::u16string_view folder) override {
    calls.push_back("watch");
    watched = folder;
    watching_ = watch_possible;
    return watch_possible;
  }
  bool reopen() override {
    calls.push_back("reopen");
    return reopen_possible;
  }
  // Folder and order are ignored; only the time decides. The bound is inclusive, so a look at the
  // very moment of writing finds the file.
  bool confirmation_present(std::u16string_view, const intent&, std::uint64_t wait_started) override {
    ++checks;
    starts_seen.push_back(wait_started);
    return confirmed_at && clock_.now >= *confirmed_at;
  }
  bool program_ended(std::uint32_t& exit_code) override {
    // The exit code is left untouched while the program runs, so "código 0" in the log of a
    // program that never ended is the caller's own starting value.
    if (!ended_at || clock_.now < *ended_at) return false;
    exit_code = code;
    return true;
  }
  // Moves the clock to the earliest event still ahead, or by the whole limit. With a confirmation
  // due in 10000 ms, a 90000 ms wait wakes after 10000 with folder_changed if the folder is
  // watched, and after the full 90000 if not.
  wait_result wait(std::uint64_t ms) override {
    if (wait_fails) return wait_result::failed;
    std::uint64_t until = clock_.now + ms;
    wait_result woke = wait_result::other;
    // Events at or before the present are skipped, otherwise the clock would stand still or run
    // backwards. The end is taken first and the confirmation must be strictly earlier, so on a tie
    // the wait reports other.
    if (ended_at && *ended_at > clock_.now && *ended_at <= until) until = *ended_at;
    if (watching_ && confirmed_at && *confirmed_at > clock_.now && *confirmed_at < until) {
      until = *confirmed_at;
      woke = wait_result::folder_changed;
    }
    clock_.now = until;
    return woke;
  }
  void close() override { calls.push_back("close"); }

 private:
  // Held by reference, so the clock must outlive this object.
  fake_clock& clock_;
  bool watching_ = false;
};

struct wait_case {
  const char* name;
  const char16_t* path;
  // Offsets from the reopening; the test adds the clock's start before giving them to
  // scripted_reopening.
  std::optional<std::uint64_t> confirmed_at, ended_at;
  std::uint32_t code;
  bool watch_possible;
  reopening_verdict verdict;
  std::uint64_t decided_at;  // ms after the reopening
  // Leaves out the line about the missing watch, which the test puts in front where it applies.
  const char* log;
};

TEST(AwaitConfirmation, VerdictAndWhenItFalls) {
  const std::string no_watch = "sem vigia na pasta da confirmação; vale só o processo e o prazo\r\n";
  const wait_case cases[] = {
      {"confirmed after 10 s", u"C:\\dados\\pendente.txt", 10000, {}, 0, true, reopening_verdict::confirmada, 10000,
       "reabertura: confirmada (código 0)\r\n"},
      {"never confirmed", u"C:\\dados\\pendente.txt", {}, {}, 0, true, reopening_verdict::prazo, 90000,
       "reabertura: prazo (código 0)\r\n"},
      {"application files incomplete", u"C:\\dados\\pendente.txt", {}, 5000, 201, true, reopening_verdict::morreu, 5000,
       "reabertura: morreu (código 201)\r\n"},
      {"crash", u"C:\\dados\\pendente.txt", {}, 7000, 0xC0000005u, true, reopening_verdict::morreu, 7000,
       "reabertura: morreu (código 3221225477)\r\n"},
      {"another start was busy", u"C:\\dados\\pendente.txt", {}, 3000, 204, true, reopening_verdict::prazo, 3000,
       "reabertura: prazo (código 204)\r\n"},
      {"closed normally before confirming", u"C:\\dados\\pendente.txt", {}, 3000, 0, true, reopening_verdict::prazo, 3000,
       "reabertura: prazo (código 0)\r\n"},
      {"confirmed, then crashed before the next look", u"C:\\dados\\pendente.txt", 4000, 4000, 0xC0000005u, false,
       reopening_verdict::confirmada, 4000, "reabertura: confirmada (código 3221225477)\r\n"},
      // Without a watch the file is only looked at when the program ends or the time is up.
      {"no folder part", u"pendente.txt", 10000, {}, 0, true, reopening_verdict::confirmada, 90000,
       "reabertura: confirmada (código 0)\r\n"},
      {"folder cannot be watched", u"C:\\nao-existe\\pendente.txt", 10000, {}, 0, false, reopening_verdict::confirmada, 90000,
       "reabertura: confirmada (código 0)\r\n"},
      {"no watch, seen when the program ends", u"C:\\nao-existe\\pendente.txt", 10000, 20000, 0, false,
       reopening_verdict::confirmada, 20000, "reabertura: confirmada (código 0)\r\n"},
  };
  for (const wait_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting at 5000000 means the deadline must be counted from the reopening: an absolute 90000
    // would already have passed.
    fake_clock clock(5000000);
    const std::uint64_t start = clock.now;
    scripted_reopening system(clock);
    if (c.confirmed_at) system.confirmed_at = start + *c.confirmed_at;
    if (c.ended_at) system.ended_at = start + *c.ended_at;
    system.code = c.code;
    system.watch_possible = c.watch_possible;
    recorded_log log;
    confirmation_wait result = await_confirmation(system, clock, c.path, intent{}, log);
    EXPECT_TRUE(result.reopened);
    EXPECT_EQ(result.verdict, c.verdict);
    EXPECT_EQ(clock.now - start, c.decided_at);
    // A watch needs a folder part in the path and a folder that can be watched. "pendente.txt" has
    // no backslash, so the no-watch line is expected although watch_possible is true.
    const bool watched = std::u16string_view(c.path).find(u'\\') != std::u16string_view::npos && c.watch_possible;
    EXPECT_EQ(log.text, (watched ? "" : no_watch) + c.log);
    // Whatever the verdict, closing comes last.
    EXPECT_EQ(system.calls.back(), "close");
  }
}

// A confirmation left by an earlier update has an older last-write time than the wait start, so
// the start must be taken before the program is reopened and given to every check.
TEST(AwaitConfirmation, WaitStartComesFirstAndTheWatchIsOnTheConfirmationsFolder) {
  fake_clock clock(700);
  scripted_reopening system(clock);
  // An absolute time: with the clock starting at 700, the program ends 29300 ms into the wait,
  // well within the window.
  system.ended_at = 30000;
  system.code = 1;
  recorded_log log;
  confirmation_wait result = await_confirmation(system, clock, u"C:\\dados\\sub\\pendente.txt", intent{}, log);
  EXPECT_EQ(result.verdict, reopening_verdict::morreu);
  EXPECT_EQ(system.watched, u"C:\\dados\\sub");
  // Comparing the whole list also shows that each call happens once. The watch must precede the
  // reopening, or a confirmation written in between would raise no change.
  EXPECT_EQ(system.calls, (std::vector<std::string>{"time", "watch", "reopen", "close"}));
  // Without this check the loop below would pass even if the confirmation was never looked for.
  ASSERT_FALSE(system.starts_seen.empty());
  for (std::uint64_t seen : system.starts_seen) EXPECT_EQ(seen, 1700u);
}

TEST(AwaitConfirmation, AFailedWaitKeepsAndAProgramThatCannotBeReopenedGivesNoVerdict) {
  {
    fake_clock clock;
    scripted_reopening system(clock);
    system.wait_fails = true;
    recorded_log log;
    confirmation_wait result = await_confirmation(system, clock, u"C:\\dados\\pendente.txt", intent{}, log);
    EXPECT_TRUE(result.reopened);
    EXPECT_EQ(result.verdict, reopening_verdict::prazo) << "never an undo";
    // The clock has not moved, so prazo came from the failed wait itself and not from the
    // deadline.
    EXPECT_EQ(clock.now, 0u);
    EXPECT_EQ(log.text, "reabertura: prazo (código 0)\r\n");
  }
  {
    fake_clock clock;
    scripted_reopening system(clock);
    system.reopen_possible = false;
    // The confirmation is there from the first moment, so the zero checks below show that a failed
    // reopening ends the matter before the file is looked at.
    system.confirmed_at = 0;
    recorded_log log;
    confirmation_wait result = await_confirmation(system, clock, u"C:\\dados\\pendente.txt", intent{}, log);
    EXPECT_FALSE(result.reopened);
    EXPECT_EQ(system.checks, 0);
    EXPECT_EQ(system.calls, (std::vector<std::string>{"time", "watch", "reopen", "close"})) << "the watch is let go";
    EXPECT_EQ(log.text, "");
  }
}

}  // namespace
}  // namespace vortaline::updater
