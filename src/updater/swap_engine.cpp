#include "updater/swap_engine.h"

#include <set>

#include "common/exit_codes.h"
#include "common/windows_errors.h"

namespace vortaline::updater {
namespace {

// Windows errors that mean the medium failed or is full.
constexpr std::uint32_t disk_errors[] = {error_crc,         error_write_fault, error_read_fault,
                                         error_handle_disk_full, error_disk_full, error_io_device,
                                         error_not_enough_quota};
constexpr std::uint32_t missing_errors[] = {error_file_not_found, error_path_not_found};

}  // namespace

io_error_class classify_io_error(std::uint32_t code) {
  for (std::uint32_t c : disk_errors) {
    if (c == code) return io_error_class::disk;
  }
  for (std::uint32_t c : missing_errors) {
    if (c == code) return io_error_class::vanished;
  }
  return io_error_class::violation;
}

bool releases_reserve(journal_state state) {
  return state != journal_state::preparado && state != journal_state::comprometido;
}

std::vector<std::string_view> added_folders(std::span<const journal_entry> entries, bool below_removals) {
  std::set<std::string_view> removed;
  if (!below_removals) {
    for (const journal_entry& entry : entries) {
      if (entry.operation == journal_operation::remover) removed.insert(entry.path);
    }
  }
  // A prefix sorts before every longer path it begins, so the set lists parents first.
  std::set<std::string_view> folders;
  for (const journal_entry& entry : entries) {
    if (entry.operation != journal_operation::adicionar) continue;
    const std::string_view path = entry.path;
    for (std::size_t at = path.find('/', path.find('/') + 1); at != std::string_view::npos; at = path.find('/', at + 1)) {
      const std::string_view folder = path.substr(0, at);
      if (removed.count(folder) != 0) break;
      folders.insert(folder);
    }
  }
  return {folders.begin(), folders.end()};
}

entry_moves decide_entry(journal_operation operation, bool in_install, bool in_novo, bool in_old, bool hash_ok) {
  switch (operation) {
    case journal_operation::substituir:
      if (in_novo && !hash_ok) return entry_moves::inconsistent;
      if (in_old) return in_novo ? entry_moves::from_novo : entry_moves::none;
      if (!in_novo || !in_install) return entry_moves::inconsistent;
      return entry_moves::both;
    case journal_operation::adicionar:
      if (!in_novo) return in_install ? entry_moves::none : entry_moves::inconsistent;
      return hash_ok ? entry_moves::from_novo : entry_moves::inconsistent;
    case journal_operation::remover:
      return in_install ? entry_moves::to_old : entry_moves::none;
    default:
      return entry_moves::inconsistent;
  }
}

std::optional<io_error_class> roll_forward(const swap_ops& ops, std::span<const journal_entry> entries) {
  for (const journal_entry& entry : entries) {
    presence in_novo = ops.exists(ops.context, place::novo, entry.path);
    if (in_novo == presence::unknown) return ops.classify_last_error(ops.context);
    staged_hash hash = staged_hash::matches;  // only a staged copy has a hash to check
    if (in_novo == presence::yes) hash = ops.staged_hash_matches(ops.context, entry.path, entry.hash);
    // A copy that cannot be read is a file in use or a failing disk, like a move that fails.
    if (hash == staged_hash::unreadable) return ops.classify_last_error(ops.context);
    bool hash_ok = hash == staged_hash::matches;
    presence in_install = ops.exists(ops.context, place::install, entry.path);
    if (in_install == presence::unknown) return ops.classify_last_error(ops.context);
    presence in_old = ops.exists(ops.context, place::old, entry.path);
    if (in_old == presence::unknown) return ops.classify_last_error(ops.context);
    const entry_moves moves = decide_entry(entry.operation, in_install == presence::yes, in_novo == presence::yes,
                                           in_old == presence::yes, hash_ok);
    if (moves == entry_moves::inconsistent) return io_error_class::vanished;
    const bool to_old = moves == entry_moves::to_old || moves == entry_moves::both;
    const bool from_novo = moves == entry_moves::from_novo || moves == entry_moves::both;
    if (to_old && !ops.move(ops.context, place::install, place::old, entry.path, false)) {
      return ops.classify_last_error(ops.context);
    }
    // An added file goes only where nothing is: a file that appeared there after the preparation
    // has no copy in old, so replacing it would lose it. The move itself refuses, whatever the
    // check above saw, and the refusal is classed as a file in use.
    const bool replace = entry.operation != journal_operation::adicionar;
    if (from_novo && !ops.move(ops.context, place::novo, place::install, entry.path, replace)) {
      return ops.classify_last_error(ops.context);
    }
  }
  return std::nullopt;
}

bool roll_back(const swap_ops& ops, std::span<const journal_entry> entries) {
  bool all_done = true;
  for (const journal_entry& entry : entries) {
    if (entry.operation != journal_operation::adicionar) continue;
    // While its staged copy is still in novo, the added file never went in: whatever is at its
    // place belongs to someone else and stays.
    presence in_novo = ops.exists(ops.context, place::novo, entry.path);
    if (in_novo == presence::yes) continue;
    presence in_install = in_novo == presence::no ? ops.exists(ops.context, place::install, entry.path) : in_novo;
    if (in_install == presence::unknown ||
        (in_install == presence::yes && !ops.delete_file(ops.context, entry.path))) {
      all_done = false;
    }
  }
  if (ops.remove_added_folders && !ops.remove_added_folders(ops.context)) all_done = false;
  for (const journal_entry& entry : entries) {
    if (entry.operation == journal_operation::adicionar) continue;
    presence in_old = ops.exists(ops.context, place::old, entry.path);
    if (in_old == presence::unknown ||
        (in_old == presence::yes && !ops.move(ops.context, place::old, place::install, entry.path, true))) {
      all_done = false;
    }
  }
  return all_done;
}

undo_result finish_undo(const swap_ops& ops, std::span<const journal_entry> entries, journal_state& state_left) {
  state_left = journal_state::revertendo;
  if (!roll_back(ops, entries)) return undo_result::incomplete;
  bool written = ops.set_journal_state(ops.context, journal_state::revertido);
  bool cleared = ops.clear_work_folder(ops.context);
  // Either a journal that says REVERTIDO or a work folder without a journal is a coherent record.
  state_left = cleared ? journal_state::none : (written ? journal_state::revertido : journal_state::revertendo);
  return (written || cleared) ? undo_result::undone : undo_result::incomplete;
}

undo_result undo_update(const swap_ops& ops, std::span<const journal_entry> entries, journal_state& state_left) {
  if (!ops.set_journal_state(ops.context, journal_state::revertendo)) return undo_result::not_started;
  return finish_undo(ops, entries, state_left);
}

namespace {

recovery_outcome resume_settled(const swap_ops& ops, std::span<const journal_entry> entries, journal_state state) {
  auto clear = [&](journal_state current) -> recovery_outcome {
    if (ops.clear_work_folder(ops.context)) return {recovery_result::done, journal_state::none};
    return {recovery_result::not_cleared, current};
  };
  switch (state) {
    case journal_state::preparado:
      // The room made for the added files is all a preparation may have left in the installation.
      if (ops.remove_added_folders && !ops.remove_added_folders(ops.context)) {
        return {recovery_result::not_cleared, state};
      }
      return clear(state);
    case journal_state::concluido:
    case journal_state::revertido:
      return clear(state);
    case journal_state::aplicado:
      return {recovery_result::done, journal_state::aplicado};
    case journal_state::comprometido: {
      const std::optional<io_error_class> failure = roll_forward(ops, entries);
      if (!failure) {
        if (ops.set_journal_state(ops.context, journal_state::aplicado)) return {recovery_result::done, journal_state::aplicado};
        return {recovery_result::failed, journal_state::comprometido};
      }
      // A file in use or a failing disk may pass; only an entry that can no longer be completed
      // is undone.
      if (*failure != io_error_class::vanished) return {recovery_result::failed, journal_state::comprometido};
      if (!ops.set_journal_state(ops.context, journal_state::revertendo)) return {recovery_result::failed, journal_state::comprometido};
      journal_state left = journal_state::revertendo;
      if (finish_undo(ops, entries, left) == undo_result::undone) return {recovery_result::undone, left};
      return {recovery_result::failed, left};
    }
    case journal_state::revertendo: {
      journal_state left = journal_state::revertendo;
      if (finish_undo(ops, entries, left) == undo_result::undone) return {recovery_result::undone, left};
      return {recovery_result::failed, left};
    }
    default:
      return {recovery_result::done, journal_state::none};
  }
}

}  // namespace

recovery_outcome resume_from_journal(const swap_ops& ops, std::span<const journal_entry> entries,
                                     journal_state state) {
  recovery_outcome outcome = resume_settled(ops, entries, state);
  if (outcome.result == recovery_result::failed) {
    // A failing medium is a disk error too, but only a full one is cured by freeing room.
    const std::uint32_t error = ops.last_error ? ops.last_error(ops.context) : 0;
    outcome.disk_full = error == error_disk_full || error == error_handle_disk_full || error == error_not_enough_quota;
  }
  return outcome;
}

bool commit_swap(const swap_ops& ops, bool (*discard_old)(void* context)) {
  if (!discard_old(ops.context)) return false;
  if (!ops.set_journal_state(ops.context, journal_state::concluido)) return false;
  ops.clear_work_folder(ops.context);
  return true;
}

std::uint32_t recovery_exit_code(recovery_result result) {
  switch (result) {
    case recovery_result::done: return exit_ok;
    case recovery_result::failed: return exit_update_not_undone;
    case recovery_result::undone: return exit_recovery_undone;
    case recovery_result::unreadable:
    case recovery_result::not_cleared: break;
  }
  return exit_update_refused;
}

std::uint32_t recovery_exit_code(const recovery_outcome& outcome) {
  if (outcome.result == recovery_result::failed && outcome.disk_full) return exit_recovery_disk_full;
  return recovery_exit_code(outcome.result);
}

}  // namespace vortaline::updater
