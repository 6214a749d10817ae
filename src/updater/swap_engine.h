#pragma once
// The swap engine: completes, undoes or commits the exchange of files a journal describes.
// It never touches the file system itself: every effect goes through the operations of
// `swap_ops`, so the same engine runs on the real install folder and on a simulated one.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "updater/io_error_class.h"
#include "updater/journal.h"
#include "updater/presence.h"

namespace vortaline::updater {

// Where a file of an entry lives: the install folder, the staged copies, the replaced files.
enum class place : int { install = 0, novo = 1, old = 2 };

// The hash of a staged copy: matches or differs once the whole copy was read; unreadable when it
// could not be opened or read to the end (the error is recorded like a failed move). A copy held
// open by another program, or a failing disk, is not damage: only a completed hash that differs is.
enum class staged_hash : int { matches, differs, unreadable };

// exists: yes the file is there (and is not a folder), no it is missing, unknown the question
// could not be answered (the error is recorded like a failed move). An unanswered question is never taken
// for "missing": an undo that skipped a replaced file would let the clear-up delete its only copy.
struct swap_ops {
  void* context = nullptr;
  presence (*exists)(void* context, place where, std::string_view path) = nullptr;
  staged_hash (*staged_hash_matches)(void* context, std::string_view path, std::string_view hash) = nullptr;
  bool (*move)(void* context, place from, place to, std::string_view path, bool replace) = nullptr;
  bool (*delete_file)(void* context, std::string_view path) = nullptr;  // in the install folder
  io_error_class (*classify_last_error)(void* context) = nullptr;
  // The Windows error of the last failed operation (brief_holds retries on it); may be absent.
  std::uint32_t (*last_error)(void* context) = nullptr;
  bool (*set_journal_state)(void* context, journal_state state) = nullptr;
  bool (*clear_work_folder)(void* context) = nullptr;
  // Before COMPROMETIDO, makes the room a full disk would deny the swap half way: the folders of
  // old the replaced files go to, the folders of the installation the added files go to
  // (added_folders, without those a removed file still stands in), and a reserve that a later
  // journal write may release, so that the undo can always record REVERTENDO. May be absent
  // (nothing to make).
  bool (*make_room)(void* context) = nullptr;
  // Removes the folders of the installation that added_folders names (with those a removed file
  // stood in), the deepest first, each only when it is empty: what an undo, or the end of a swap
  // that never began, leaves of the room made for the added files. False only when the
  // operation itself could not run; a folder that holds anything simply stays. May be absent.
  bool (*remove_added_folders)(void* context) = nullptr;
};

// The folders below a program folder ("app", "drivers" themselves are not among them) that the
// paths of the added files run through, each once and every folder before the folders inside it.
// With `below_removals` false, a folder at or below the path of a file the entries remove is left
// out: that file stands where the folder will be until the swap moves it to old.
std::vector<std::string_view> added_folders(std::span<const journal_entry> entries, bool below_removals);

// Whether a write of `state` that finds the disk full may take the reserve make_room made: only
// the writes after COMPROMETIDO, so that the swap never starts on the reserve's room.
bool releases_reserve(journal_state state);

// Moves chosen for one entry: to_old = install -> old without replacing, from_novo = novo ->
// install replacing, both in that order; or none, or inconsistent (the entry cannot be completed).
enum class entry_moves : int { none, to_old, from_novo, both, inconsistent };

entry_moves decide_entry(journal_operation operation, bool in_install, bool in_novo, bool in_old, bool hash_ok);

// The class of a Windows error code.
io_error_class classify_io_error(std::uint32_t code);

// Nothing when every entry is in its new position, else the class of the failure (vanished for
// an inconsistent entry). An added file never replaces one found at its place (violation). Safe to
// run again after an interruption at any point.
std::optional<io_error_class> roll_forward(const swap_ops& ops, std::span<const journal_entry> entries);

// Deletes the added files that went in (an added entry whose staged copy is still in novo never
// did), removes the folders made for them once empty, then puts every replaced and removed file
// back (a file that stood where an added folder is comes back only once that folder is gone),
// going on past failures; true only if every attempted operation succeeded.
bool roll_back(const swap_ops& ops, std::span<const journal_entry> entries);

enum class undo_result : int {
  undone = 0,
  incomplete = 1,   // the roll-back or its record did not complete
  not_started = 2,  // the journal could not be set to REVERTENDO
};

// undone or incomplete. `state_left` receives the journal state this leaves behind.
undo_result finish_undo(const swap_ops& ops, std::span<const journal_entry> entries, journal_state& state_left);

undo_result undo_update(const swap_ops& ops, std::span<const journal_entry> entries, journal_state& state_left);

// Results of a replay.
enum class recovery_result : int {
  done,         // nothing left to do, or completed
  unreadable,   // the journal is unreadable
  failed,       // failed and not undone
  not_cleared,  // the work folder could not be cleared
  undone,       // the interrupted update was undone
};

struct recovery_outcome {
  recovery_result result = recovery_result::done;
  journal_state state = journal_state::none;  // the journal state left behind (none: no journal)
  bool disk_full = false;  // failed: the operation that stopped it found the disk full
};

// Settles whatever a journal in `state` left behind.
recovery_outcome resume_from_journal(const swap_ops& ops, std::span<const journal_entry> entries,
                                     journal_state state);

// Commit with the old files discarded by `discard_old` (deleting the old folder's tree):
// discard, write CONCLUIDO, clear the work folder (its result not checked).
bool commit_swap(const swap_ops& ops, bool (*discard_old)(void* context));

// The exit code of recovery mode for a replay result.
std::uint32_t recovery_exit_code(recovery_result result);
// ... and for an outcome: a failure on a full disk has a code of its own, so that the user is
// told to free room rather than to find an administrator.
std::uint32_t recovery_exit_code(const recovery_outcome& outcome);

}  // namespace vortaline::updater
