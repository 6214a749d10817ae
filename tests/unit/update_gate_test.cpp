// The launch gate's decisions over a stand-in machine: which journal states look at the lock,
// which refuse and with which box, and what recovery's end makes of the start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/exit_codes.h"
#include "updater/update_gate.h"

namespace vortaline::updater {
namespace {

// The cast gives a value with no enumerator behind it. The tests expect it to be answered exactly
// like an unreadable journal, so an unknown code never opens the gate by default.
constexpr journal_state unknown_state = static_cast<journal_state>(6);  // a code outside -2..5

TEST(GateVerdict, TheLockCountsOnlyWhileAnUpdateMayBeRunning) {
  struct row {
    journal_state state;
    bool needs_lock;
    gate_decision free, held;
  };
  // Where needs_lock is false, free and held must be equal, since the lock is not consulted. Where
  // it is true, a held lock turns any answer into running. With the lock free, preparado still
  // opens because no file has been moved yet, while comprometido and revertendo may have left a
  // mix of versions and count as interrupted. The casts to 6 and -3 fall on either side of the
  // known codes.
  const row rows[] = {
      {journal_state::none, false, gate_decision::open, gate_decision::open},
      {journal_state::preparado, true, gate_decision::open, gate_decision::running},
      {journal_state::comprometido, true, gate_decision::interrupted, gate_decision::running},
      {journal_state::aplicado, false, gate_decision::open, gate_decision::open},
      {journal_state::concluido, false, gate_decision::open, gate_decision::open},
      {journal_state::revertido, false, gate_decision::open, gate_decision::open},
      {journal_state::revertendo, true, gate_decision::interrupted, gate_decision::running},
      {journal_state::unreadable, true, gate_decision::unreadable, gate_decision::running},
      {unknown_state, true, gate_decision::unreadable, gate_decision::running},
      {static_cast<journal_state>(-3), true, gate_decision::unreadable, gate_decision::running},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.state));
    EXPECT_EQ(state_needs_lock_check(r.state), r.needs_lock);
    // The verdict takes the lock as a plain argument, so both answers can be checked even for
    // states in which the gate would not look at it.
    EXPECT_EQ(gate_verdict(r.state, false), r.free);
    EXPECT_EQ(gate_verdict(r.state, true), r.held);
  }
}

// Plain messages and questions go into one list, so a test can check their order as well as their
// content.
struct seen_box {
  std::u16string text;
  box_icon icon;
  bool question;
};

// The first group of fields is what a test sets up and the second is what the gate did. The
// defaults describe a settled journal, a free lock, a per-user install, a Yes and a recovery that
// succeeds, so each test sets only what differs.
class stand_in_gate final : public gate_system {
 public:
  journal_state state = journal_state::none;
  journal_state state_after_recovery = journal_state::none;
  bool held = false;
  install_location location = install_location::per_user;
  bool answer_yes = true;
  std::uint32_t start_error = 0;
  std::uint32_t recovery_code = 0;

  int lock_checks = 0, journal_reads = 0, starts = 0;
  bool started_elevated = false;
  std::u16string arguments;
  std::uint32_t waited_ms = 0;
  std::vector<seen_box> boxes;

  std::vector<std::string> log_lines;

  // The first read gives the state found at launch and every later one the state recovery left.
  // The gate therefore has to decide from a single read before it starts recovery: a second early
  // read would already see the later state.
  journal_state read_journal_state() override { return journal_reads++ == 0 ? state : state_after_recovery; }
  void log_line(const char* line) override { log_lines.push_back(line); }
  bool update_lock_held() override {
    ++lock_checks;
    return held;
  }
  install_location classify_location() override { return location; }
  // The view is copied into a string because the boxes are examined after the gate has returned,
  // when the viewed text may be gone.
  void show(std::u16string_view text, box_icon icon) override { boxes.push_back({std::u16string(text), icon, false}); }
  bool ask(std::u16string_view text) override {
    // A question arrives without an icon, so warning is filled in here, and the rows that expect a
    // question list warning for that reason.
    boxes.push_back({std::u16string(text), box_icon::warning, true});
    return answer_yes;
  }
  // Zero means recovery was started; anything else is the system's error number, which the gate
  // turns into a message.
  std::uint32_t start_recovery(std::u16string_view args, bool elevated) override {
    ++starts;
    arguments = args;
    started_elevated = elevated;
    return start_error;
  }
  // Returns at once with the prepared exit code. The time asked for is only recorded, so no test
  // really waits.
  std::uint32_t wait_recovery(std::uint32_t ms) override {
    waited_ms = ms;
    return recovery_code;
  }
};

TEST(UpdateGate, SettledJournalsOpenTheGateWithoutLookingAtTheLock) {
  for (journal_state s : {journal_state::none, journal_state::aplicado, journal_state::concluido, journal_state::revertido}) {
    SCOPED_TRACE(static_cast<int>(s));
    stand_in_gate gate;
    gate.state = s;
    gate.held = true;  // would refuse if it were looked at
    EXPECT_EQ(run_gate(gate), 0u);
    EXPECT_EQ(gate.lock_checks, 0);
    EXPECT_TRUE(gate.boxes.empty());
  }
  // Unlike the settled states, this one does consult the lock, once, and opens because nobody
  // holds it.
  stand_in_gate abandoned;
  abandoned.state = journal_state::preparado;  // a preparation nobody runs any more: the next applier clears it
  EXPECT_EQ(run_gate(abandoned), 0u);
  EXPECT_EQ(abandoned.lock_checks, 1);
}

TEST(UpdateGate, RefusalsBeforeRecoveryIsStarted) {
  // The questions are written out in full here, so a change of wording in the gate must be
  // repeated in this test. Their text depends on the state and on the location: the sentence about
  // administrator permission appears here because its row is a protected folder, and is missing
  // from the next two because theirs are per-user installs.
  const std::u16string swap_question =
      u"Uma atualização do Vortaline foi interrompida no meio da troca de arquivos. O programa não abre enquanto a "
      u"atualização não for concluída.\n\nConcluir a atualização agora?\n\nO Windows vai pedir a permissão de "
      u"administrador.";
  const std::u16string undo_question =
      u"Uma atualização do Vortaline foi desfeita pela metade: a troca de arquivos foi interrompida no meio do "
      u"desfazer. O programa não abre enquanto a atualização não for concluída.\n\nConcluir a atualização agora?";
  const std::u16string unreadable_question =
      u"O registro de uma atualização do Vortaline não pôde ser lido. O programa não abre enquanto a atualização "
      u"não for concluída.\n\nConcluir a atualização agora?";
  const std::u16string outside_program_files =
      u"Uma atualização do Vortaline foi interrompida no meio da troca de arquivos.\n\nO Vortaline está numa pasta "
      u"que não é a de Program Files, e a atualização só é concluída na instalação em C:\\Program Files\\Vortaline "
      u"ou na instalação deste usuário. Reinstale o Vortaline com o instalador.";
  struct row {
    const char* name;
    journal_state state;
    bool held;
    install_location location;
    std::u16string text;
    box_icon icon;
    bool question;
  };
  // The first four rows show that a held lock comes before everything else: whatever the state or
  // location, the answer is the running box and no question. The last row shows that an
  // unprotected location ends in an error box, without offering a recovery.
  const row rows[] = {
      {"preparing now", journal_state::preparado, true, install_location::per_user, gate_texts::running, box_icon::error, false},
      {"swapping now", journal_state::comprometido, true, install_location::protected_folder, gate_texts::running, box_icon::error, false},
      {"undoing now", journal_state::revertendo, true, install_location::per_user, gate_texts::running, box_icon::error, false},
      {"unreadable while held", journal_state::unreadable, true, install_location::per_user, gate_texts::running, box_icon::error,
       false},
      {"swap interrupted, protected, No", journal_state::comprometido, false, install_location::protected_folder, swap_question,
       box_icon::warning, true},
      {"undo interrupted, per user, No", journal_state::revertendo, false, install_location::per_user, undo_question,
       box_icon::warning, true},
      {"unreadable, per user, No", journal_state::unreadable, false, install_location::per_user, unreadable_question,
       box_icon::warning, true},
      {"unknown state, per user, No", unknown_state, false, install_location::per_user, unreadable_question, box_icon::warning,
       true},
      {"outside Program Files", journal_state::comprometido, false, install_location::unprotected, outside_program_files,
       box_icon::error, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    stand_in_gate gate;
    gate.state = r.state;
    gate.held = r.held;
    gate.location = r.location;
    // No is set for every row, so those that ask end there; rows without a question never use it.
    gate.answer_yes = false;
    EXPECT_EQ(run_gate(gate), exit_update_pending);
    ASSERT_EQ(gate.boxes.size(), 1u);
    EXPECT_EQ(gate.boxes[0].text, r.text);
    EXPECT_EQ(gate.boxes[0].icon, r.icon);
    EXPECT_EQ(gate.boxes[0].question, r.question);
    EXPECT_EQ(gate.starts, 0);
  }
}

TEST(UpdateGate, RecoveryStartedOnYesAndWhatItsEndMakesOfTheStart) {
  const std::u16string undone = gate_texts::undone;
  const std::u16string still_running = gate_texts::still_running;
  const std::u16string refused = gate_texts::permission_refused;
  // The exit code appears in the message as decimal digits, so each row passes its own code as
  // text.
  auto not_completed = [](const char16_t* code) {
    return u"A atualização do Vortaline não pôde ser concluída (código " + std::u16string(code) +
           u").\n\nA instalação continua no estado interrompido. Tente de novo com uma conta de administrador ou fale "
           u"com o suporte do Vortaline; os detalhes estão no registro (Vortaline.log).";
  };
  struct row {
    const char* name;
    install_location location;
    std::uint32_t start_error;
    std::uint32_t code;
    journal_state after;
    std::uint32_t exit;
    std::u16string box;  // after the question; empty: none
    box_icon icon;
  };
  // The exit code alone does not open the gate; the journal read afterwards must be settled too.
  // Code 0 with aplicado gives exit 0, but code 0 with an unreadable journal gives 208 and a box
  // naming code 0. In the last three rows the start itself fails, and the result is 208 even
  // though the later state is none. Errors 1223 and 5 share the refusal box, while 1155 is quoted
  // in its own.
  const row rows[] = {
      {"completed, per user", install_location::per_user, 0, 0, journal_state::aplicado, 0, u"", box_icon::error},
      {"completed, protected", install_location::protected_folder, 0, 0, journal_state::none, 0, u"", box_icon::error},
      {"undone", install_location::per_user, 0, 217, journal_state::none, 0, undone, box_icon::information},
      {"not ended in time", install_location::per_user, 0, 259, journal_state::comprometido, 208, still_running,
       box_icon::error},
      {"a file stayed locked", install_location::per_user, 0, 215, journal_state::comprometido, 208, not_completed(u"215"),
       box_icon::error},
      {"ended well but the journal still blocks", install_location::per_user, 0, 0, journal_state::unreadable, 208,
       not_completed(u"0"), box_icon::error},
      {"undone but the journal still blocks", install_location::per_user, 0, 217, journal_state::revertendo, 208,
       not_completed(u"217"), box_icon::error},
      {"UAC declined", install_location::protected_folder, 1223, 0, journal_state::none, 208, refused, box_icon::error},
      {"access denied", install_location::protected_folder, 5, 0, journal_state::none, 208, refused, box_icon::error},
      {"elevation could not be asked", install_location::protected_folder, 1155, 0, journal_state::none, 208,
       u"O Windows não conseguiu pedir a permissão de administrador para concluir a atualização (erro 1155).",
       box_icon::error},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    stand_in_gate gate;
    gate.state = journal_state::comprometido;
    gate.location = r.location;
    gate.start_error = r.start_error;
    gate.recovery_code = r.code;
    gate.state_after_recovery = r.after;
    EXPECT_EQ(run_gate(gate), r.exit);
    EXPECT_EQ(gate.starts, 1);
    EXPECT_EQ(gate.arguments, u"--vortaline-recuperar");
    EXPECT_EQ(gate.started_elevated, r.location == install_location::protected_folder);
    // After a failed start there is nothing to wait for, so the wait of 600000 ms, ten minutes,
    // and the second journal read are required only when the start succeeded.
    if (r.start_error == 0) {
      EXPECT_EQ(gate.waited_ms, 600000u);
      EXPECT_EQ(gate.journal_reads, 2) << "the journal is read again after recovery";
    }
    // The question always comes first, so a message about the outcome is the second box. The size
    // is asserted before indexing, because reading past the end would crash the test instead of
    // failing it.
    ASSERT_EQ(gate.boxes.size(), r.box.empty() ? 1u : 2u);
    EXPECT_TRUE(gate.boxes[0].question);
    if (!r.box.empty()) {
      EXPECT_EQ(gate.boxes[1].text, r.box);
      EXPECT_EQ(gate.boxes[1].icon, r.icon);
      EXPECT_FALSE(gate.boxes[1].question);
    }
  }
}

// Recovery stopped by a full disk: the box says to free room, and the log says why.
TEST(UpdateGate, ARecoveryStoppedByAFullDiskIsToldAsSuchInTheBoxAndTheLog) {
  // Both codes leave the update pending with the same exit. Only 218 gets the full-disk box and a
  // log line; 215 keeps the general message and logs nothing.
  const struct {
    std::uint32_t code;
    std::u16string box;
    std::size_t lines;
  } rows[] = {{218, gate_texts::disk_full, 1}, {215, u"", 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.code);
    stand_in_gate gate;
    gate.state = journal_state::comprometido;
    gate.recovery_code = r.code;
    // Set explicitly because the default is a settled journal, which is not what a stopped
    // recovery leaves.
    gate.state_after_recovery = journal_state::comprometido;
    EXPECT_EQ(run_gate(gate), exit_update_pending);
    ASSERT_EQ(gate.boxes.size(), 2u);
    if (r.box.empty()) {
      // Looking for the code is enough here, since the full wording for 215 is compared in the
      // test above.
      EXPECT_NE(gate.boxes[1].text.find(u"(código 215)"), std::u16string::npos);
    } else {
      EXPECT_EQ(gate.boxes[1].text, r.box);
    }
    ASSERT_EQ(gate.log_lines.size(), r.lines);
    if (r.lines) EXPECT_EQ(gate.log_lines[0], gate_log_lines::recovery_disk_full);
  }
}

}  // namespace
}  // namespace vortaline::updater
