#include "updater/swap_engine.h"

#include "common/exit_codes.h"

namespace vortaline::updater {
namespace {

// Windows errors that mean the medium failed or is full.
constexpr std::uint32_t disk_errors[] = {23 /* CRC */,        29 /* WRITE_FAULT */, 30 /* READ_FAULT */,
                                         39 /* HANDLE_DISK_FULL */, 112 /* DISK_FULL */, 1117 /* IO_DEVICE */,
                                         1816 /* NOT_ENOUGH_QUOTA */};
constexpr std::uint32_t missing_errors[] = {2 /* FILE_NOT_FOUND */, 3 /* PATH_NOT_FOUND */};

constexpr std::uint32_t recovery_exit_codes[] = {exit_ok, exit_update_refused, exit_update_not_undone,
                                                 exit_update_refused, exit_recovery_undone};

}  // namespace

int classify_io_error(std::uint32_t code) {
  for (std::uint32_t c : disk_errors) {
    if (c == code) return io_disk;
  }
  for (std::uint32_t c : missing_errors) {
    if (c == code) return io_missing;
  }
  return io_violation;
}

int decide_entry(int operation, bool in_install, bool in_novo, bool in_old, bool hash_ok) {
  switch (operation) {
    case op_substituir:
      if (in_novo && !hash_ok) return entry_inconsistent;
      if (in_old) return in_novo ? move_from_novo : 0;
      if (!in_novo || !in_install) return entry_inconsistent;
      return move_to_old | move_from_novo;
    case op_adicionar:
      if (!in_novo) return in_install ? 0 : entry_inconsistent;
      return hash_ok ? move_from_novo : entry_inconsistent;
    case op_remover:
      return in_install ? move_to_old : 0;
    default:
      return entry_inconsistent;
  }
}

int roll_forward(const swap_ops& ops, std::span<const journal_entry> entries) {
  for (const journal_entry& entry : entries) {
    int in_novo = ops.exists(ops.context, place::novo, entry.path);
    if (in_novo < 0) return ops.classify_last_error(ops.context);
    bool hash_ok = in_novo == 0 || ops.staged_hash_matches(ops.context, entry.path, entry.hash);
    int in_install = ops.exists(ops.context, place::install, entry.path);
    if (in_install < 0) return ops.classify_last_error(ops.context);
    int in_old = ops.exists(ops.context, place::old, entry.path);
    if (in_old < 0) return ops.classify_last_error(ops.context);
    int moves = decide_entry(entry.operation, in_install == 1, in_novo == 1, in_old == 1, hash_ok);
    if (moves == entry_inconsistent) return io_missing;
    if ((moves & move_to_old) && !ops.move(ops.context, place::install, place::old, entry.path, false)) {
      return ops.classify_last_error(ops.context);
    }
    if ((moves & move_from_novo) && !ops.move(ops.context, place::novo, place::install, entry.path, true)) {
      return ops.classify_last_error(ops.context);
    }
  }
  return 0;
}

bool roll_back(const swap_ops& ops, std::span<const journal_entry> entries) {
  bool all_done = true;
  for (const journal_entry& entry : entries) {
    if (entry.operation == op_substituir || entry.operation == op_remover) {
      int in_old = ops.exists(ops.context, place::old, entry.path);
      if (in_old < 0 || (in_old == 1 && !ops.move(ops.context, place::old, place::install, entry.path, true))) {
        all_done = false;
      }
    } else if (entry.operation == op_adicionar) {
      int in_install = ops.exists(ops.context, place::install, entry.path);
      if (in_install < 0 || (in_install == 1 && !ops.delete_file(ops.context, entry.path))) all_done = false;
    }
  }
  return all_done;
}

int finish_undo(const swap_ops& ops, std::span<const journal_entry> entries, int& state_left) {
  state_left = state_revertendo;
  if (!roll_back(ops, entries)) return 1;
  bool written = ops.set_journal_state(ops.context, state_revertido);
  bool cleared = ops.clear_work_folder(ops.context);
  // Either a journal that says REVERTIDO or a work folder without a journal is a coherent record.
  state_left = cleared ? state_none : (written ? state_revertido : state_revertendo);
  return (written || cleared) ? 0 : 1;
}

int undo_update(const swap_ops& ops, std::span<const journal_entry> entries, int& state_left) {
  if (!ops.set_journal_state(ops.context, state_revertendo)) return 2;
  return finish_undo(ops, entries, state_left);
}

recovery_outcome resume_from_journal(const swap_ops& ops, std::span<const journal_entry> entries, int state) {
  auto clear = [&](int current) -> recovery_outcome {
    if (ops.clear_work_folder(ops.context)) return {recovery_done, state_none};
    return {recovery_not_cleared, current};
  };
  switch (state) {
    case state_preparado:
    case state_concluido:
    case state_revertido:
      return clear(state);
    case state_aplicado:
      return {recovery_done, state_aplicado};
    case state_comprometido: {
      int failure = roll_forward(ops, entries);
      if (failure == 0) {
        if (ops.set_journal_state(ops.context, state_aplicado)) return {recovery_done, state_aplicado};
        return {recovery_failed, state_comprometido};
      }
      // A file in use or a failing disk may pass; only an entry that can no longer be completed
      // is undone.
      if (failure != io_missing) return {recovery_failed, state_comprometido};
      if (!ops.set_journal_state(ops.context, state_revertendo)) return {recovery_failed, state_comprometido};
      int left = state_revertendo;
      if (finish_undo(ops, entries, left) == 0) return {recovery_undone, left};
      return {recovery_failed, left};
    }
    case state_revertendo: {
      int left = state_revertendo;
      if (finish_undo(ops, entries, left) == 0) return {recovery_undone, left};
      return {recovery_failed, left};
    }
    default:
      return {recovery_done, state_none};
  }
}

bool commit_swap(const swap_ops& ops, bool (*discard_old)(void* context)) {
  if (!discard_old(ops.context)) return false;
  if (!ops.set_journal_state(ops.context, state_concluido)) return false;
  ops.clear_work_folder(ops.context);
  return true;
}

std::uint32_t recovery_exit_code(int result) {
  if (result < 0 || result > 4) return exit_update_refused;
  return recovery_exit_codes[result];
}

}  // namespace vortaline::updater
