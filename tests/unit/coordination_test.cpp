#include "launcher/coordination.h"

#include <gtest/gtest.h>

#include "fake_clock.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "common/exit_codes.h"
#include "common/text.h"

namespace vortaline::launcher {
namespace {

// ---- coordinate_start over stand-in instances ----------------------------------------------

// A running instance as the stand-in sees it: how it answers and when its process ends.
struct instance_behaviour {
  reply_kind reply = reply_kind::accepted;
  // Measured in milliseconds waited on this process, added up over its waits. With 0 the process
  // counts as ended even for a wait of 0 ms.
  std::uint32_t ends_after_ms = UINT32_MAX;  // UINT32_MAX: keeps running
};

// Adds up the waits it is asked for instead of sleeping. With an end at 4000, a first wait of 5000
// brings the total to 5000 and returns true; with an end at 30000 the same wait returns false, and
// a further 90000 brings the total to 95000 and returns true.
class stand_in_process final : public instance_process {
 public:
  stand_in_process(std::uint32_t ends_after_ms, std::vector<std::uint32_t>& waits)
      : ends_after_ms_(ends_after_ms), waits_(waits) {}
  bool ends_within(std::uint32_t ms) override {
    waits_.push_back(ms);
    // Must come before the sum: the total has 64 bits, so enough waits could reach UINT32_MAX and
    // end a process meant to keep running.
    if (ends_after_ms_ == UINT32_MAX) return false;
    waited_ += ms;
    return waited_ >= ends_after_ms_;
  }

 private:
  std::uint32_t ends_after_ms_;
  std::uint64_t waited_ = 0;
  // Refers to the process_waits list of the stand_in_coordination that made this process, so that
  // object has to outlive the process. The waits stay readable after the scan entries are
  // destroyed.
  std::vector<std::uint32_t>& waits_;
};

// Plays the scripted scans one by one and answers each hand-off with the reply scripted for that
// instance. Process ids tie the two together: scan_instances gives them out, hand_off looks them
// up.
class stand_in_coordination final : public coordination_system {
 public:
  // One list of instances per scan, in the order the scans happen.
  std::deque<std::pair<std::vector<instance_behaviour>, bool>> scans;
  std::vector<std::uint32_t> hand_offs;  // process ids, in order
  // Milliseconds asked of the processes of all scans, in one list in call order.
  std::vector<std::uint32_t> process_waits;
  int scan_count = 0;

  instance_scan scan_instances() override {
    ++scan_count;
    instance_scan result;
    // A scan beyond the script gives a default result instead of failing. It has been counted by
    // then, so an extra scan shows up in scan_count.
    if (scans.empty()) return result;
    // Copied out of the deque rather than bound by reference, because pop_front destroys the
    // element while the loop still reads its behaviours.
    auto [behaviours, other_folder] = scans.front();
    scans.pop_front();
    result.other_folder = other_folder;
    for (const instance_behaviour& b : behaviours) {
      instance_entry entry;
      entry.process_id = next_pid_;
      entry.token = std::string(32, 'a');
      entry.process = std::make_unique<stand_in_process>(b.ends_after_ms, process_waits);
      // Stored under the id because hand_off receives the entry alone, not the behaviour it was
      // made from.
      replies_[next_pid_] = b.reply;
      // Ids run on across scans: 100 and 104 for two instances in the first scan, or 104 for the
      // successor of a lone first instance. A successor can therefore not be mistaken for the
      // process it replaces.
      next_pid_ += 4;
      result.entries.push_back(std::move(entry));
    }
    return result;
  }
  reply_kind hand_off(const instance_entry& entry, const file_batch&) override {
    hand_offs.push_back(entry.process_id);
    // Expects an id given out by scan_instances. For an unknown one operator[] would insert a
    // zero-valued reply and return that.
    return replies_[entry.process_id];
  }

 private:
  std::map<std::uint32_t, reply_kind> replies_;
  std::uint32_t next_pid_ = 100;
};

const file_batch some_files = [] {
  file_batch b;
  b.paths = {"C:\\a"};
  return b;
}();

// Cases settled by the first scan. The expected ids show both the order of asking and where it
// stops: with two accepting instances only 100 is asked, while a refusal moves on to 104. The
// other-folder flag decides only when no instance of ours was found; beside an accepting one the
// outcome is still delivered.
TEST(CoordinateStart, FirstScan) {
  using rk = reply_kind;
  struct row {
    const char* name;
    std::vector<instance_behaviour> instances;
    bool other_folder;
    coordination_outcome outcome;
    std::vector<std::uint32_t> hand_offs;
  };
  const row rows[] = {
      {"nothing runs", {}, false, coordination_outcome::none_running, {}},
      {"only another install folder", {}, true, coordination_outcome::other_folder, {}},
      {"the first accepts", {{rk::accepted}, {rk::accepted}}, false, coordination_outcome::delivered, {100}},
      {"the second accepts", {{rk::refused}, {rk::accepted}}, false, coordination_outcome::delivered, {100, 104}},
      {"ours runs beside another folder", {{rk::accepted}}, true, coordination_outcome::delivered, {100}},
      {"all refuse", {{rk::refused}, {rk::refused}}, false, coordination_outcome::not_answering, {100, 104}},
      {"silent and still running", {{rk::unrecognised}}, false, coordination_outcome::not_answering, {100}},
  };
  for (const row& r : rows) {
    stand_in_coordination system;
    system.scans.push_back({r.instances, r.other_folder});
    EXPECT_EQ(coordinate_start(system, some_files), r.outcome) << r.name;
    EXPECT_EQ(system.hand_offs, r.hand_offs) << r.name;
    EXPECT_EQ(system.scan_count, 1) << r.name;
  }
}

// The process never ends, so the wait of 5000 ms fails and the silent instance counts as not
// answering. Comparing the whole list also rules out a following 90 s wait, and the count rules
// out a second scan.
TEST(CoordinateStart, ASilentInstanceGetsFiveSecondsToShowItIsClosing) {
  stand_in_coordination system;
  system.scans.push_back({{{reply_kind::unrecognised, UINT32_MAX}}, false});
  EXPECT_EQ(coordinate_start(system, some_files), coordination_outcome::not_answering);
  EXPECT_EQ(system.process_waits, std::vector<std::uint32_t>{5000});
  EXPECT_EQ(system.scan_count, 1);
}

// The first instance has id 100 and doesn't accept; the second scan then decides. In the silent
// case the wait of 5000 ms covers the end at 4000, so the process counts as closing, and its
// successor, 104, accepts the files. A successor that swaps as well gives closing after the same
// two scans, with no third round.
TEST(CoordinateStart, AnInstanceBeingReplacedIsWaitedForThenScannedAgain) {
  using rk = reply_kind;
  struct row {
    const char* name;
    instance_behaviour first;
    std::vector<instance_behaviour> second_scan;
    bool second_other_folder;
    coordination_outcome outcome;
  };
  // The first and third rows differ only in when the process ends, and both second scans are
  // empty. An empty scan therefore means none_running only if the held-back process has ended; if
  // it outlasts the 90 s the outcome is not_answering.
  const row rows[] = {
      {"swapping, gone, nothing new: start", {rk::swapping, 30000}, {}, false, coordination_outcome::none_running},
      {"swapping, gone, another folder", {rk::swapping, 30000}, {}, true, coordination_outcome::other_folder},
      {"swapping, still running after 90 s", {rk::swapping, UINT32_MAX}, {}, false, coordination_outcome::not_answering},
      {"silent and ending: its successor accepts", {rk::unrecognised, 4000}, {{rk::accepted}}, false,
       coordination_outcome::delivered},
      {"the successor swaps too", {rk::swapping, 1000}, {{rk::swapping}}, false, coordination_outcome::closing},
      {"the successor refuses", {rk::swapping, 1000}, {{rk::refused}}, false, coordination_outcome::not_answering},
  };
  for (const row& r : rows) {
    stand_in_coordination system;
    system.scans.push_back({{r.first}, false});
    system.scans.push_back({r.second_scan, r.second_other_folder});
    EXPECT_EQ(coordinate_start(system, some_files), r.outcome) << r.name;
    EXPECT_EQ(system.scan_count, 2) << r.name;
    ASSERT_FALSE(system.process_waits.empty()) << r.name;
    // Searched for anywhere in the list, since a silent instance is first given its 5000 ms wait.
    EXPECT_NE(std::find(system.process_waits.begin(), system.process_waits.end(), 90000u), system.process_waits.end())
        << r.name << ": the held-back process is waited for up to 90 s";
  }
}

// None of the three accepts, so each one is asked before any waiting. Two of them answer swapping,
// yet the list holds a single wait of 90000. End times of 0 let any wait succeed at once, and the
// empty second scan then leads to none_running.
TEST(CoordinateStart, ARefusalIsNeverHeldBackAndOnlyTheFirstCandidateIs) {
  stand_in_coordination system;
  system.scans.push_back({{{reply_kind::refused, 0}, {reply_kind::swapping, 0}, {reply_kind::swapping, 0}}, false});
  system.scans.push_back({{}, false});
  EXPECT_EQ(coordinate_start(system, some_files), coordination_outcome::none_running);
  EXPECT_EQ(system.hand_offs, (std::vector<std::uint32_t>{100, 104, 108}));
  EXPECT_EQ(system.process_waits, (std::vector<std::uint32_t>{90000, 0})) << "only the first swapping one";
}

// ---- the mutex sequence --------------------------------------------------------------------

class stand_in_launch final : public launch_system {
 public:
  // The defaults describe a run that goes well: mutex created and acquired, network available, no
  // instance running, application code 0. A test changes only the fields its case is about.
  mutex_creation creation = mutex_creation::created;
  mutex_wait wait_result = mutex_wait::acquired;
  // Handed out by both create_mutex and wait_mutex, even when they report success.
  std::uint32_t error = 0;
  bool networking = true;
  coordination_outcome outcome = coordination_outcome::none_running;
  std::uint32_t application_code = 0;

  std::vector<std::uint32_t> waits;
  // Counts both ways of letting go of the mutex: release_mutex and the application start. A
  // correct owner ends at 1; a release after the start as well would give 2, and a forgotten one
  // 0.
  int releases = 0;
  bool started = false;
  std::vector<std::pair<std::string, box_icon>> boxes;

  mutex_creation create_mutex(std::uint32_t& e) override {
    e = error;
    return creation;
  }
  mutex_wait wait_mutex(std::uint32_t ms, std::uint32_t& e) override {
    waits.push_back(ms);
    e = error;
    return wait_result;
  }
  void release_mutex() override { ++releases; }
  bool start_networking() override { return networking; }
  coordination_outcome coordinate(const file_batch&) override { return outcome; }
  std::uint32_t start_application(const file_batch&) override {
    started = true;
    ++releases;  // the start releases it itself
    return application_code;
  }
  // Converted to UTF-8 so that the tables can compare with narrow literals. The conversion also
  // makes an owned copy, which the string view is not.
  void show(std::u16string_view text, box_icon icon) override { boxes.push_back({utf16_to_utf8(text), icon}); }
};

// Repeats one path for the accepted files, while the two kinds of left-out files exist only as
// counts. accepted must not be negative, as the cast would turn it into a huge size.
file_batch batch_of(int accepted, int not_transportable, int over_limit) {
  file_batch b;
  b.paths.assign(static_cast<std::size_t>(accepted), "C:\\x");
  b.not_transportable = not_transportable;
  b.over_limit = over_limit;
  return b;
}

// Each way of not getting the mutex ends the run with one error box and without a start. The first
// two rows script a wait that would succeed, so their code 207 can come only from the creation
// result.
TEST(SingleInstance, MutexFailuresAndTheTwoMinuteWait) {
  struct row {
    const char* name;
    mutex_creation creation;
    mutex_wait wait;
    std::uint32_t code;
    std::string text;
  };
  const row rows[] = {
      {"other rights", mutex_creation::access_denied, mutex_wait::acquired, 207,
       "Há um Vortaline aberto nesta sessão com outra permissão (como administrador ou por outro usuário).\n\n"
       "Feche-o antes de abrir este."},
      {"creation failed", mutex_creation::failed, mutex_wait::acquired, 207,
       "O Vortaline não conseguiu coordenar a abertura (erro 1450)."},
      {"another start takes over 2 minutes", mutex_creation::created, mutex_wait::timed_out, 204,
       "Outra abertura do Vortaline não terminou em 2 minutos.\n\n"
       "Espere a janela do Vortaline aparecer e abra os arquivos por ela."},
      {"wait failed", mutex_creation::created, mutex_wait::failed, 207,
       "O Vortaline não conseguiu esperar a outra abertura (erro 1450)."},
  };
  for (const row& r : rows) {
    stand_in_launch system;
    system.creation = r.creation;
    system.wait_result = r.wait;
    // Set for every row, but only the two failure texts contain it. The exact comparison of the
    // text shows that the other two messages leave the number out.
    system.error = 1450;
    EXPECT_EQ(run_single_instance(system, batch_of(1, 0, 0)), r.code) << r.name;
    // Has to stop the test on failure, because boxes[0] must not be read from an empty vector. The
    // remaining rows are then not run.
    ASSERT_EQ(system.boxes.size(), 1u) << r.name;
    EXPECT_EQ(system.boxes[0].first, r.text) << r.name;
    EXPECT_EQ(system.boxes[0].second, box_icon::error) << r.name;
    EXPECT_EQ(system.releases, 0) << r.name << ": never owned";
    EXPECT_FALSE(system.started) << r.name;
    if (r.creation == mutex_creation::created) {
      // 120000 ms are the 2 minutes named in the timeout message. Comparing the full list also
      // excludes a second wait.
      EXPECT_EQ(system.waits, std::vector<std::uint32_t>{120000}) << r.name;
    }
  }
}

// On Windows an abandoned wait still gives the caller ownership: the former owner ended without
// releasing. The run must go on as after a normal wait, with no message, and return the
// application's own code.
TEST(SingleInstance, AnAbandonedMutexIsTakenOver) {
  stand_in_launch system;
  system.wait_result = mutex_wait::abandoned;
  system.application_code = 64;
  EXPECT_EQ(run_single_instance(system, batch_of(1, 0, 0)), 64u);
  EXPECT_TRUE(system.started);
  EXPECT_TRUE(system.boxes.empty());
}

TEST(SingleInstance, NetworkingUnavailable) {
  stand_in_launch system;
  system.networking = false;
  EXPECT_EQ(run_single_instance(system, batch_of(1, 0, 0)), 202u);
  // The mutex is already held when networking fails, so this early exit has to release it;
  // otherwise another start would keep waiting for it.
  EXPECT_EQ(system.releases, 1);
  ASSERT_EQ(system.boxes.size(), 1u);
  EXPECT_EQ(system.boxes[0].first, "O Vortaline não conseguiu usar a rede local do Windows.");
}

TEST(SingleInstance, OutcomesBecomeExitCodesAndMessages) {
  using co = coordination_outcome;
  struct row {
    const char* name;
    co outcome;
    file_batch batch;
    std::uint32_t code;
    std::string text;  // empty: no box
    // Not compared in rows with an empty text, where the value is only a filler.
    box_icon icon;
  };
  // The part after the number; rows put their own count in front. The sentence about the remaining
  // files follows only if some path was delivered.
  const std::string left_out = "arquivo(s) não foram entregues ao Vortaline: o nome tem caracteres que não podem ser "
                               "transmitidos, ou passou do limite de 1000 por vez.";
  const row rows[] = {
      {"delivered", co::delivered, batch_of(3, 0, 0), 0, "", box_icon::error},
      {"delivered, nothing named", co::delivered, batch_of(0, 0, 0), 0, "", box_icon::error},
      {"delivered with 5 over the limit", co::delivered, batch_of(1000, 0, 5), 203,
       "5 " + left_out + "\n\nOs demais foram abertos na janela do Vortaline.", box_icon::warning},
      {"delivered, none could travel", co::delivered, batch_of(0, 2, 0), 203, "2 " + left_out, box_icon::warning},
      {"other folder", co::other_folder, batch_of(1, 0, 0), 205,
       "Outro Vortaline, instalado em outra pasta, já está aberto nesta sessão.\n\nFeche-o antes de abrir este.",
       box_icon::error},
      {"not answering, nothing named", co::not_answering, batch_of(0, 0, 0), 203,
       "O Vortaline já está aberto, mas não respondeu.\n\nUse a janela do Vortaline que já está aberta.",
       box_icon::error},
      {"not answering counts every path named", co::not_answering, batch_of(2, 1, 0), 203,
       "O Vortaline já está aberto, mas não recebeu 3 arquivo(s).\n\nAbra-os pela janela do Vortaline.",
       box_icon::error},
      {"closing", co::closing, batch_of(0, 0, 0), 203,
       "O Vortaline está fechando ou reabrindo.\n\nQuando ele terminar, abra-o de novo.", box_icon::error},
      {"closing with files", co::closing, batch_of(4, 0, 0), 203,
       "O Vortaline está fechando ou reabrindo e não recebeu 4 arquivo(s).\n\nQuando ele terminar, abra-os de novo.",
       box_icon::error},
  };
  for (const row& r : rows) {
    stand_in_launch system;
    system.outcome = r.outcome;
    EXPECT_EQ(run_single_instance(system, r.batch), r.code) << r.name;
    // Together with started being false, this shows that the single release came from
    // release_mutex and not from the start.
    EXPECT_EQ(system.releases, 1) << r.name;
    EXPECT_FALSE(system.started) << r.name;
    if (r.text.empty()) {
      EXPECT_TRUE(system.boxes.empty()) << r.name;
      continue;
    }
    ASSERT_EQ(system.boxes.size(), 1u) << r.name;
    EXPECT_EQ(system.boxes[0].first, r.text) << r.name;
    EXPECT_EQ(system.boxes[0].second, r.icon) << r.name;
  }
}

// The application's code must come back with all 32 bits, including the high ones that Windows
// exception codes use.
TEST(SingleInstance, NoneRunningStartsTheApplicationWhoseCodeIsTheRunsCode) {
  stand_in_launch system;
  system.application_code = 0xC0000005u;
  EXPECT_EQ(run_single_instance(system, batch_of(2, 0, 0)), 0xC0000005u);
  EXPECT_TRUE(system.started);
  EXPECT_EQ(system.releases, 1) << "released once, by the start";
}

// ---- the callback wait ---------------------------------------------------------------------

// Connections arrive at given times; each passes its readiness lines or not.
class stand_in_callback final : public callback_system {
 public:
  struct arrival {
    std::uint64_t at_ms;  // after the wait began
    bool passes;
    reply_kind reply;
  };
  explicit stand_in_callback(std::vector<arrival> a, std::uint64_t ends_at = UINT64_MAX)
      : arrivals(std::move(a)), process_ends_at(ends_at) {}
  // Must be in ascending order of at_ms, because wait looks only at the next one not yet accepted.
  std::vector<arrival> arrivals;
  std::uint64_t process_ends_at;
  std::vector<std::uint32_t> waits;
  int exchanges = 0;

  // The same clock that wait moves forward, so the code under test sees time pass between its
  // calls.
  tick_clock& clock() override { return clock_; }
  // Moves the clock to whichever comes first: the next connection, the end of the process or the
  // limit. A connection wins a tie with either of the others. Starting at 5000 with a wait of
  // 90000, the limit is 95000; an arrival at 89000 wakes it at 94000, and a following wait of 1000
  // times out at 95000.
  callback_wake wait(std::uint32_t ms) override {
    waits.push_back(ms);
    std::uint64_t limit = clock_.now + ms;
    std::uint64_t next = next_ < arrivals.size() ? start_ + arrivals[next_].at_ms : UINT64_MAX;
    // The "never" value is kept out of the addition: 5000 added to UINT64_MAX wraps to 4999, which
    // would make the process look long ended.
    std::uint64_t ends = process_ends_at == UINT64_MAX ? UINT64_MAX : start_ + process_ends_at;
    if (next <= limit && next <= ends) {
      // Keeps the clock from running backwards when the connection arrived before this wait began.
      clock_.now = std::max(clock_.now, next);
      return callback_wake::connection;
    }
    if (ends <= limit) {
      clock_.now = ends;
      return callback_wake::process_ended;
    }
    clock_.now = limit;
    return callback_wake::timed_out;
  }
  std::optional<readiness_result> accept_and_exchange() override {
    ++exchanges;
    // Valid only after wait has returned connection, which guarantees that an arrival is left.
    // Moving the index on here means a connection not yet accepted is reported again by the next
    // wait.
    const arrival& a = arrivals[next_++];
    return readiness_result{a.passes, a.reply};
  }

 private:
  fake_clock clock_{5000};
  // Must equal the clock's starting value, since arrival times are offsets from it. As it isn't
  // zero, a deadline wrongly taken as the absolute time 90000 would show up as a first wait of
  // 85000.
  std::uint64_t start_ = 5000;
  std::size_t next_ = 0;
};

// The limit belongs to the whole wait, not to each caller. Rejected connections at 30000 and 60000
// leave 60000 and then 30000 ms, and the good one at 75000 still fits. A fresh limit for each
// caller would record 90000 three times.
TEST(CallbackWait, WrongCallersAreDroppedWithinOneNinetySecondLimit) {
  stand_in_callback system({{30000, false, reply_kind::unrecognised},
                            {60000, false, reply_kind::unrecognised},
                            {75000, true, reply_kind::accepted}});
  callback_outcome outcome = wait_for_callback(system);
  EXPECT_TRUE(outcome.called_back);
  EXPECT_EQ(outcome.reply, reply_kind::accepted);
  EXPECT_EQ(system.waits, (std::vector<std::uint32_t>{90000, 60000, 30000}));
}

TEST(CallbackWait, EndsWithoutCallbackOnTimeoutOrTheApplicationsEnd) {
  {
    stand_in_callback system({{89000, false, reply_kind::unrecognised}, {95000, true, reply_kind::accepted}});
    callback_outcome outcome = wait_for_callback(system);
    EXPECT_FALSE(outcome.called_back) << "the good caller came after 90 s";
    EXPECT_EQ(system.exchanges, 1);
    EXPECT_EQ(system.waits, (std::vector<std::uint32_t>{90000, 1000}));
  }
  {
    // The process ends at 2000, before the connection at 3000, so the wait stops without an
    // exchange although a good caller was due.
    stand_in_callback system({{3000, true, reply_kind::accepted}}, 2000);
    EXPECT_FALSE(wait_for_callback(system).called_back);
    EXPECT_EQ(system.exchanges, 0);
  }
}

// Passing the readiness lines is what ends the wait; the reply is only passed on. The accepting
// caller at 200 is never reached, so a refusal isn't replaced by a later answer.
TEST(CallbackWait, OnePassingCallerEndsTheWaitWhateverItsReply) {
  stand_in_callback system({{100, true, reply_kind::refused}, {200, true, reply_kind::accepted}});
  callback_outcome outcome = wait_for_callback(system);
  EXPECT_TRUE(outcome.called_back);
  EXPECT_EQ(outcome.reply, reply_kind::refused);
  EXPECT_EQ(system.exchanges, 1);
}

TEST(StartReport, WarningsAfterTheCallback) {
  // left names 2 paths and has 2 more files left out, one of each kind.
  file_batch two = batch_of(2, 0, 0), none = batch_of(0, 0, 0), left = batch_of(2, 1, 1);
  callback_outcome accepted{true, reply_kind::accepted}, refused{true, reply_kind::refused}, silent{};
  callback_outcome miscount{true, reply_kind::unrecognised};

  EXPECT_EQ(report_of(accepted, two).delivered_count, 2);
  // Without a recognised reply the number of files received is unknown, which the report marks
  // with -1, both for an odd reply and for no callback.
  EXPECT_EQ(report_of(miscount, two).delivered_count, -1);
  EXPECT_EQ(report_of(silent, two).delivered_count, -1);

  // The slow-start warning needs a named file and an application that is still running, which the
  // last argument tells. An accepted or refused reply settles the matter and suppresses it; an
  // unrecognised one warns just as silence does.
  EXPECT_TRUE(warn_slow_start(report_of(silent, two), two, true));
  EXPECT_FALSE(warn_slow_start(report_of(silent, two), two, false)) << "it ended: the crash report speaks";
  EXPECT_FALSE(warn_slow_start(report_of(silent, none), none, true)) << "nothing was named";
  EXPECT_FALSE(warn_slow_start(report_of(refused, two), two, true));
  EXPECT_FALSE(warn_slow_start(report_of(accepted, two), two, true));
  EXPECT_TRUE(warn_slow_start(report_of(miscount, two), two, true));

  // This warning depends on files left out of the batch and, unlike the one above, is given after
  // an accepted reply too. Only a refusal holds it back here.
  EXPECT_TRUE(warn_files_left_out(report_of(accepted, left), left));
  EXPECT_TRUE(warn_files_left_out(report_of(silent, left), left));
  EXPECT_FALSE(warn_files_left_out(report_of(refused, left), left));
  EXPECT_FALSE(warn_files_left_out(report_of(accepted, two), two));
}

TEST(StartReport, CrashCodes) {
  for (std::uint32_t quiet : {0u, 64u}) EXPECT_FALSE(is_crash_code(quiet)) << quiet;
  // Zero and 64 are matched exactly, not by bits: 0x40 | 0x80 is 192, which contains the 64 bit
  // and still counts as a crash. 63 and 65 check both neighbours.
  for (std::uint32_t crash : {1u, 63u, 65u, 128u, 0xC0000005u, 0x40u | 0x80u}) EXPECT_TRUE(is_crash_code(crash)) << crash;
}

}  // namespace
}  // namespace vortaline::launcher
