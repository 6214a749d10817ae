#pragma once
// The swap engine on the real install folder: the file-system implementation of swap_ops, and
// recovery, commit and the settling of a pending commit built on it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "updater/brief_holds.h"
#include "updater/swap_engine.h"
#include "updater/tree.h"
#include "updater/work_folder_win.h"

namespace vortaline::updater {

struct fs_swap_context {
  const update_paths* paths = nullptr;
  std::span<const journal_entry> entries;  // what set_journal_state writes
  std::size_t create_from = 0;             // first unit after the install folder's backslash
  std::uint32_t last_error = 0;            // of the last failed move, delete, exists or hash
  tree_ops links;                          // answers whether a folder is a reparse point
};

fs_swap_context make_fs_swap_context(const update_paths& paths, std::span<const journal_entry> entries);
swap_ops fs_swap_ops(fs_swap_context& context);
// commit_swap's discarding of the replaced files (the old folder's tree), for an fs_swap_context.
bool discard_old(void* context);
// fs_swap_ops with brief holds retried (the thread sleeps between the attempts); its discarding
// is retrying_discard_old. `holder` must outlive the table.
swap_ops retrying_fs_swap_ops(fs_swap_context& context, hold_retrying_ops& holder);

// place folder + "\" + the entry path with "/" turned into "\".
std::u16string child_path(const update_paths& paths, place where, std::string_view path);
std::u16string child_path(const std::u16string& folder, std::string_view path);

// Creates the missing folders of `path` from `create_from` on; an existing one is fine.
bool make_parent_folders(const std::u16string& path, std::size_t create_from);

recovery_outcome recover_journal(const update_paths& paths);
bool commit_update(const update_paths& paths, std::span<const journal_entry> entries);
bool finish_pending_commit(const update_paths& paths);

}  // namespace vortaline::updater
