#pragma once
// The update work folder "\.atualizacao" of an install folder: the journal on disk, the lock
// file, and clearing the folder.
#include <windows.h>

#include <span>
#include <string>
#include <vector>

#include "common/handle_win.h"
#include "updater/journal.h"
#include "updater/tree.h"
#include "updater/updater_system.h"

namespace vortaline::updater {

struct update_paths {
  std::u16string install_folder;
  std::u16string work_folder;  // install folder + "\.atualizacao"
  std::u16string journal;      // work folder + "\journal"
  std::u16string novo;         // work folder + "\novo": verified copies of the new files
  std::u16string old;          // work folder + "\old": the replaced files
  std::u16string lock_file;    // work folder + "\trava"
  unique_handle lock;          // the open lock file while this process holds the update lock
};

update_paths make_update_paths(const std::u16string& install_folder);

// A journal read back whole; the entries point into `text`.
struct loaded_journal {
  std::vector<char> text;
  journal_state state = journal_state::none;
  std::vector<journal_entry> entries;
};

// The state of the journal, read whole and checked as load_journal does: none without a journal,
// unreadable when it cannot be opened or read, or fails its checks.
journal_state read_journal_state(const std::u16string& install_folder);

bool write_journal(const update_paths& paths, journal_state state, std::span<const journal_entry> entries);

// A missing journal loads as journal_state::none with no entries; so does a folder in the
// journal's place (the journal is only ever written by a rename onto its name, which a folder
// there refuses, so no journal was ever written there).
bool load_journal(const update_paths& paths, loaded_journal& journal);

// What stands where the work folder or its journal should be and cannot: a file in place of the
// work folder (the next applier deletes it and makes the folder), a folder in place of the
// journal (read as no journal; the next applier's clear-up removes it).
enum class stray_work_item { none, work_folder_is_file, journal_is_folder };
stray_work_item find_stray_work_item(const update_paths& paths);

// Whether the journal fails its checks but its first line still reads PREPARADO and old holds no
// file: a preparation abandoned with a damaged journal. A PREPARADO journal is replaced whole
// (by a rename) before anything installed moves, and every move of a swap leaves its file in old
// or takes it from novo, so nothing installed was changed; novo holds only copies of the staged
// files. Such a journal neither blocks the start nor every later update.
bool is_damaged_preparation(const update_paths& paths);

// Whether the journal fails its checks but shows an applied update that the installation confirms
// (damaged_journal_shows_applied over the installed files and novo): only the discarding of old
// remained, and the installed files are the new version's.
bool is_damaged_application(const update_paths& paths);

// The folder beside the work folder where set_aside_damaged_journal keeps what it moves.
inline constexpr std::u16string_view set_aside_folder_name = u".atualizacao-danificada";

// Moves old, then the journal, into the first of ".atualizacao-danificada", "...-2" to "...-9"
// that holds neither: nothing is deleted, and the work folder is left with no journal and no
// replaced file, so that it can be cleared. False when either could not be moved.
bool set_aside_damaged_journal(const update_paths& paths);

lock_result take_update_lock(update_paths& paths);
// Closes the lock file (the system deletes it); with `remove_folder`, removes the work folder if
// it is empty.
void release_update_lock(update_paths& paths, bool remove_folder);

// The Windows implementation of the tree seam.
tree_ops windows_tree_ops();
bool is_reparse_point(const std::u16string& path);

bool delete_tree(const std::u16string& folder, std::u16string_view spared, int depth);
// Everything in the work folder but the lock file.
bool clear_work_folder(const update_paths& paths);

}  // namespace vortaline::updater
