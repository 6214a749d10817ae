// The update gate of the real Vortaline.exe on real journals: the journals are written by the
// updater's own code, and the interrupted ones are left by the applier's own swap with the power
// cut in the middle. The installations lie under Program Files, the only place where this Wine's
// processes (all administrators) may recover an update; the user can write there, so the gate
// treats them as per-user installations (no UAC notice, recovery started with the user's rights).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fake_app_support_win.h"
#include "interrupted_swap_win.h"
#include "support_win.h"

namespace vortaline::testing {
namespace {

using updater::apply_ending;
using updater::journal_state;

const std::wstring running_text =
    L"O Vortaline está sendo atualizado neste momento.\n\n"
    L"Aguarde a atualização terminar (alguns segundos) e abra o Vortaline de novo.";
const std::wstring offer_tail =
    L" O programa não abre enquanto a atualização não for concluída.\n\nConcluir a atualização agora?";
const std::wstring swap_lead = L"Uma atualização do Vortaline foi interrompida no meio da troca de arquivos.";
const std::wstring undo_lead =
    L"Uma atualização do Vortaline foi desfeita pela metade: a troca de arquivos foi interrompida no meio do desfazer.";
const std::wstring unreadable_lead = L"O registro de uma atualização do Vortaline não pôde ser lido.";
const std::wstring undone_text =
    L"A atualização interrompida do Vortaline foi desfeita.\n\nO Vortaline voltou à versão anterior e vai abrir agora. "
    L"A atualização poderá ser oferecida de novo mais tarde.";
std::wstring not_completed_text(DWORD code) {
  return L"A atualização do Vortaline não pôde ser concluída (código " + std::to_wstring(code) +
         L").\n\nA instalação continua no estado interrompido. Tente de novo com uma conta de administrador ou fale "
         L"com o suporte do Vortaline; os detalhes estão no registro (Vortaline.log).";
}

using icon = seen_box::icon_kind;
const std::vector<std::wstring> ok_button = {L"OK"};
const std::vector<std::wstring> yes_no = {L"Yes", L"No"};

void expect_box(const seen_box& box, const std::wstring& text, icon kind, const std::vector<std::wstring>& buttons) {
  EXPECT_EQ(box.title, L"Vortaline");
  EXPECT_EQ(narrow(box.text), narrow(text));
  EXPECT_EQ(box.icon, kind);
  EXPECT_EQ(box.buttons, buttons);
}

std::u16string u16(const std::wstring& s) { return std::u16string(as_u16(s.c_str()), s.size()); }

// Every file under `folder` with its bytes, by relative path.
void add_files(const std::wstring& folder, const std::wstring& relative, std::map<std::wstring, std::string>& files) {
  WIN32_FIND_DATAW data;
  const std::wstring base = relative.empty() ? folder : folder + L"\\" + relative;
  find_handle search(FindFirstFileW((base + L"\\*").c_str(), &data));
  if (!search.valid()) return;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring inner = relative.empty() ? name : relative + L"\\" + name;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      files[inner + L"\\"] = "";
      add_files(folder, inner, files);
    } else {
      files[inner] = read_file(folder + L"\\" + inner);
    }
  } while (FindNextFileW(search.get(), &data));
}
std::map<std::wstring, std::string> snapshot(const std::wstring& folder) {
  std::map<std::wstring, std::string> files;
  add_files(folder, L"", files);
  return files;
}

bool old_version(const std::wstring& folder) {
  return read_file(folder + L"\\app\\lib\\a.jar") == "a antigo" && file_exists(folder + L"\\app\\velho.txt") &&
         !file_exists(folder + L"\\drivers\\x\\novo.dll");
}
bool new_version(const std::wstring& folder) {
  return read_file(folder + L"\\app\\lib\\a.jar") == "abc" && !file_exists(folder + L"\\app\\velho.txt") &&
         file_exists(folder + L"\\drivers\\x\\novo.dll");
}

// The first power cut of the small update (with the order `what`) after which the journal says
// `state` and the files are half old, half new.
long half_swapped_cut(apply_ending what, journal_state state) {
  for (long k = 1; k < 200; ++k) {
    temp_folder scratch;
    if (swap_cut_after(scratch.path(), what, k) < k) break;  // the sequence ended before the cut
    const std::wstring folder = scratch.path();
    if (updater::read_journal_state(u16(folder)) == state && !old_version(folder) && !new_version(folder)) return k;
  }
  return -1;
}

install_knobs under_program_files() {
  install_knobs knobs;
  knobs.parent = L"C:\\Program Files";
  return knobs;
}

// An installation whose stand-in application ends at once with 64, so that a start that passed
// the gate ends with 64.
class GateTest : public ::testing::Test {
 protected:
  GateTest() : install_(under_program_files()), app_(install_.folder()) { app_.script("end code 64\n"); }

  std::wstring folder() const { return install_.folder(); }
  std::wstring work(const std::wstring& relative) const { return install_ / (L".atualizacao\\" + relative); }

  run_result start(int answer) {
    run_options options = user_.options();
    options.answer = answer;
    return run_program(install_.exe(), {}, options);
  }

  // Starts the program and checks that the gate let it through to the application.
  void expect_start_goes_on(int answer, const char* what) {
    const std::size_t before = app_.pids().size();
    run_result r = start(answer);
    EXPECT_EQ(r.exit_code, 64u) << what;
    EXPECT_EQ(app_.pids().size(), before + 1) << what << ": the application was started";
    boxes_ = r.boxes;
  }

  // Starts the program and checks that the gate refused with exactly one box and touched nothing.
  seen_box expect_refused(int answer) {
    const auto files = snapshot(folder());
    run_result r = start(answer);
    EXPECT_EQ(r.exit_code, 208u);
    EXPECT_TRUE(app_.pids().empty()) << "the application was started";
    EXPECT_EQ(snapshot(folder()), files) << "the gate changed the installation";
    EXPECT_EQ(r.boxes.size(), 1u);
    return r.boxes.empty() ? seen_box{} : r.boxes[0];
  }

  // As an update process does: under the lock, which is let go at once.
  void write_journal(journal_state state) {
    updater::update_paths paths = updater::make_update_paths(u16(folder()));
    ASSERT_EQ(updater::take_update_lock(paths), updater::lock_result::taken);
    EXPECT_TRUE(updater::write_journal(paths, state, small_update));
    updater::release_update_lock(paths, false);
  }

  void leave_half_swapped(apply_ending what, journal_state state) {
    const long cut = half_swapped_cut(what, state);
    ASSERT_GT(cut, 0);
    ASSERT_GE(swap_cut_after(folder(), what, cut), cut);
    ASSERT_EQ(updater::read_journal_state(u16(folder())), state);
  }

  test_install install_;
  fake_app app_;
  user_data user_;
  std::vector<seen_box> boxes_;
};

TEST_F(GateTest, SettledJournalsAndAnAbandonedPreparationLetTheStartGoOn) {
  expect_start_goes_on(IDOK, "no journal");
  EXPECT_TRUE(boxes_.empty());
  EXPECT_FALSE(file_exists(install_ / L".atualizacao"));
  for (journal_state s : {journal_state::preparado, journal_state::aplicado, journal_state::concluido,
                          journal_state::revertido}) {
    write_journal(s);
    const std::string journal = read_file(work(L"journal"));
    const std::string what = "state " + std::to_string(static_cast<int>(s));
    expect_start_goes_on(IDOK, what.c_str());
    EXPECT_TRUE(boxes_.empty()) << what;
    EXPECT_EQ(read_file(work(L"journal")), journal) << what;
    EXPECT_FALSE(file_exists(work(L"trava"))) << what;
  }
}

TEST_F(GateTest, RefusesWhileAnotherProcessHoldsTheUpdateLock) {
  temp_folder scratch;
  for (journal_state s : {journal_state::preparado, journal_state::comprometido}) {
    SCOPED_TRACE(static_cast<int>(s));
    write_journal(s);
    held_by_other_process holder(L"lock", folder(), scratch);
    ASSERT_EQ(holder.answer(), "1");
    expect_box(expect_refused(IDOK), running_text, icon::error, ok_button);
  }
}

TEST_F(GateTest, AnInterruptedSwapIsLeftAloneOnNoAndCompletedOnYes) {
  leave_half_swapped(apply_ending::commit, journal_state::comprometido);
  expect_box(expect_refused(IDNO), swap_lead + offer_tail, icon::warning, yes_no);

  expect_start_goes_on(IDYES, "after completing the update");
  ASSERT_EQ(boxes_.size(), 1u);
  expect_box(boxes_[0], swap_lead + offer_tail, icon::warning, yes_no);
  EXPECT_TRUE(new_version(folder()));
  EXPECT_EQ(updater::read_journal_state(u16(folder())), journal_state::aplicado) << "the commit is still to come";
  EXPECT_EQ(read_file(work(L"old\\app\\velho.txt")), "texto antigo");
  EXPECT_FALSE(file_exists(work(L"trava")));
  // The next start passes without a question.
  expect_start_goes_on(IDNO, "the start after");
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(GateTest, AnInterruptedUndoIsFinishedAndTheOldVersionOpensAfterTheNotice) {
  leave_half_swapped(apply_ending::undo, journal_state::revertendo);
  expect_box(expect_refused(IDNO), undo_lead + offer_tail, icon::warning, yes_no);

  expect_start_goes_on(IDYES, "after finishing the undo");
  ASSERT_EQ(boxes_.size(), 2u);
  expect_box(boxes_[0], undo_lead + offer_tail, icon::warning, yes_no);
  expect_box(boxes_[1], undone_text, icon::information, ok_button);
  EXPECT_TRUE(old_version(folder()));
  EXPECT_FALSE(file_exists(install_ / L".atualizacao"));
}

// The journal of a half-swapped update, damaged as a disk damages it: the gate must not trust a
// state line that survived, and recovery must move nothing on the strength of what is left.
TEST_F(GateTest, AnUnreadableJournalIsOfferedToRecoveryWhichCannotSettleIt) {
  leave_half_swapped(apply_ending::commit, journal_state::comprometido);
  const std::string real = read_file(work(L"journal"));
  const std::size_t first_path = real.find("app/lib/a.jar");  // an entry already swapped
  const std::size_t seal = real.rfind("FIM ");
  ASSERT_NE(first_path, std::string::npos);
  ASSERT_NE(seal, std::string::npos);
  struct damage {
    const char* what;
    std::string text;
  };
  std::string flipped = real;
  flipped[first_path + 4] ^= 0x01;  // "app/lib" becomes "app/mib"
  std::string zeroed = real;
  for (std::size_t k = real.size() / 2; k < real.size(); ++k) zeroed[k] = '\0';
  const damage damages[] = {
      {"a CR in the state line", "ESTADO COMPROMETIDO\r\n"},
      {"a bit of a swapped entry's path", flipped},
      {"cut after the first entry", real.substr(0, real.find('\n', real.find('\n') + 1) + 1)},
      {"cut before the seal", real.substr(0, seal)},
      {"zeros over the second half", zeroed},
  };
  for (const damage& d : damages) {
    SCOPED_TRACE(d.what);
    ASSERT_TRUE(write_file(work(L"journal"), d.text));
    expect_box(expect_refused(IDNO), unreadable_lead + offer_tail, icon::warning, yes_no);

    const auto files = snapshot(folder());
    run_result r = start(IDYES);
    EXPECT_EQ(r.exit_code, 208u);
    ASSERT_EQ(r.boxes.size(), 2u);
    expect_box(r.boxes[0], unreadable_lead + offer_tail, icon::warning, yes_no);
    expect_box(r.boxes[1], not_completed_text(212), icon::error, ok_button);
    EXPECT_EQ(snapshot(folder()), files) << "recovery refuses a journal it cannot read and leaves it";
    EXPECT_TRUE(app_.pids().empty());
  }
  // The journal as it was is settled.
  ASSERT_TRUE(write_file(work(L"journal"), real));
  expect_start_goes_on(IDYES, "after the journal was mended");
  EXPECT_TRUE(new_version(folder()));
}

// Started through a folder link, the program is in no folder the gate may ask elevation for: the
// link could be re-pointed before the prompt is answered. It gets the answer of a folder outside
// Program Files, and nothing is offered or started.
TEST_F(GateTest, AStartThroughAFolderLinkIsOfferedNoRecovery) {
  leave_half_swapped(apply_ending::commit, journal_state::comprometido);
  temp_folder outside(L"gl");
  unix_folder_link link(folder(), outside / L"Vortaline");
  if (!link.made()) GTEST_SKIP() << "no folder link in this Wine";
  const auto files = snapshot(folder());
  run_options options = user_.options();
  options.answer = IDYES;
  run_result r = run_program(outside / L"Vortaline\\Vortaline.exe", {}, options);
  EXPECT_EQ(r.exit_code, 208u);
  ASSERT_EQ(r.boxes.size(), 1u);
  const std::wstring unprotected_text =
      swap_lead + L"\n\nO Vortaline está numa pasta que não é a de Program Files, e a atualização só é concluída na "
                  L"instalação em C:\\Program Files\\Vortaline ou na instalação deste usuário. Reinstale o Vortaline "
                  L"com o instalador.";
  expect_box(r.boxes[0], unprotected_text, icon::error, ok_button);
  EXPECT_EQ(snapshot(folder()), files);
  EXPECT_TRUE(app_.pids().empty());
}

// A file of the installation held open by another program stops recovery; the start stays
// refused, and is offered again, until the file is free.
TEST_F(GateTest, AFileInUseKeepsTheStartRefusedUntilItIsFree) {
  leave_half_swapped(apply_ending::commit, journal_state::comprometido);
  ASSERT_TRUE(file_exists(install_ / L"app\\velho.txt")) << "the cut should leave this file to be moved";
  temp_folder scratch;
  {
    held_by_other_process holder(L"open", install_ / L"app\\velho.txt", scratch);
    ASSERT_EQ(holder.answer(), "1");
    run_result r = start(IDYES);
    EXPECT_EQ(r.exit_code, 208u);
    ASSERT_EQ(r.boxes.size(), 2u);
    expect_box(r.boxes[1], not_completed_text(215), icon::error, ok_button);
    EXPECT_EQ(updater::read_journal_state(u16(folder())), journal_state::comprometido);
    EXPECT_TRUE(app_.pids().empty());
  }
  expect_start_goes_on(IDYES, "once the file is free");
  ASSERT_EQ(boxes_.size(), 1u);
  expect_box(boxes_[0], swap_lead + offer_tail, icon::warning, yes_no);
  EXPECT_TRUE(new_version(folder()));
}

}  // namespace
}  // namespace vortaline::testing
