#pragma once
// A small update swapped on real files by the applier's own sequence, with the power cut after
// a chosen number of file-system steps: from then on every operation fails without touching
// anything, and the lock is let go as the system does for a process that is gone. What is left
// is exactly what a machine that lost power mid-update leaves behind.
//
// The update replaces app\lib\a.jar ("a antigo" -> "abc"), adds drivers\x\novo.dll (empty) and
// removes app\velho.txt ("texto antigo").
#include <windows.h>

#include <string>

#include "common/handle_win.h"
#include "support_win.h"
#include "updater/apply_sequence.h"
#include "updater/swap_fs_win.h"
#include "updater/work_folder_win.h"

namespace vortaline::testing {

inline const std::string small_update_abc_hash = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
inline const std::string small_update_empty_hash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
inline const updater::journal_entry small_update[] = {
    {updater::journal_operation::substituir, "app/lib/a.jar", small_update_abc_hash},
    {updater::journal_operation::adicionar, "drivers/x/novo.dll", small_update_empty_hash},
    {updater::journal_operation::remover, "app/velho.txt", {}}};

// The old files in `folder` and the verified new copies in its work folder.
inline void stage_small_update(const std::wstring& folder) {
  write_file(folder + L"\\app\\lib\\a.jar", "a antigo");
  write_file(folder + L"\\app\\velho.txt", "texto antigo");
  write_file(folder + L"\\.atualizacao\\novo\\app\\lib\\a.jar", "abc");
  write_file(folder + L"\\.atualizacao\\novo\\drivers\\x\\novo.dll", "");
}

// The real file-system operations, alive for `remaining` more steps.
struct power_cut {
  updater::swap_ops inner;
  long remaining;
  const updater::update_paths* paths = nullptr;  // for the discarding of old

  static power_cut& of(void* c) { return *static_cast<power_cut*>(c); }
  static bool alive(void* c) { return of(c).remaining-- > 0; }

  updater::swap_ops ops() {
    using namespace updater;
    swap_ops t;
    t.context = this;
    t.exists = [](void* c, place p, std::string_view path) {
      return alive(c) ? of(c).inner.exists(of(c).inner.context, p, path) : presence::unknown;
    };
    t.staged_hash_matches = [](void* c, std::string_view path, std::string_view hash) {
      return alive(c) ? of(c).inner.staged_hash_matches(of(c).inner.context, path, hash) : staged_hash::unreadable;
    };
    t.move = [](void* c, place from, place to, std::string_view path, bool replace) {
      return alive(c) && of(c).inner.move(of(c).inner.context, from, to, path, replace);
    };
    t.delete_file = [](void* c, std::string_view path) {
      return alive(c) && of(c).inner.delete_file(of(c).inner.context, path);
    };
    t.classify_last_error = [](void* c) { return of(c).inner.classify_last_error(of(c).inner.context); };
    t.set_journal_state = [](void* c, journal_state state) {
      return alive(c) && of(c).inner.set_journal_state(of(c).inner.context, state);
    };
    t.clear_work_folder = [](void* c) { return alive(c) && of(c).inner.clear_work_folder(of(c).inner.context); };
    return t;
  }

  static bool discard_old_folder(void* c) {
    if (!alive(c)) return false;
    const updater::update_paths& paths = *of(c).paths;
    if (!updater::delete_tree(paths.old, {}, 0)) return false;
    RemoveDirectoryW(as_wide(paths.old.c_str()));
    return true;
  }
};

// Stages the small update in `folder`, then runs the applier's sequence with the order `what`
// for at most `steps` steps; returns the number of steps the sequence asked for (fewer than
// `steps` when it ended first, more when it was cut and went on trying), or -1 when the lock
// could not be taken.
inline long swap_cut_after(const std::wstring& folder, updater::apply_ending what, long steps) {
  using namespace updater;
  update_paths paths = make_update_paths(std::u16string(as_u16(folder.c_str())));
  stage_small_update(folder);
  if (take_update_lock(paths) != lock_result::taken) return -1;
  fs_swap_context context = make_fs_swap_context(paths, small_update);
  power_cut cut{fs_swap_ops(context), steps, &paths};
  swap_ops ops = cut.ops();
  apply_update(ops, small_update, what, power_cut::discard_old_folder);
  release_update_lock(paths, false);  // the process is gone: the system closes the lock file
  return steps - cut.remaining;
}

}  // namespace vortaline::testing
