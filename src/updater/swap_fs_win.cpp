#include "updater/swap_fs_win.h"

#include <windows.h>

#include <vector>

#include "common/handle_win.h"
#include "common/text.h"
#include "updater/brief_holds.h"
#include "updater/staged_hash_win.h"
#include "updater/tree.h"

namespace vortaline::updater {
namespace {

fs_swap_context& of(void* context) { return *static_cast<fs_swap_context*>(context); }

bool fail_with(fs_swap_context& c, DWORD error) {
  c.last_error = error;
  return false;
}

// A move or delete whose path runs through a link inside the install folder is refused as
// access denied: the link could point anywhere on the machine.
bool paths_without_links(const fs_swap_context& c, const std::u16string& a, const std::u16string* b) {
  // Checking starts at create_from, so a link in the install folder's own path or above it does
  // not count, nor does the last component.
  return no_reparse_in_path(c.links, a, c.create_from) && (!b || no_reparse_in_path(c.links, *b, c.create_from));
}

presence fs_exists(void* context, place where, std::string_view path) {
  fs_swap_context& c = of(context);
  DWORD attributes = GetFileAttributesW(w(child_path(*c.paths, where, path)));
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    // Only these two errors prove absence. Any other, such as access denied, is reported as
    // unknown, so that a file that could not be looked at is not taken for a missing one.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return presence::no;
    c.last_error = error;
    return presence::unknown;
  }
  // A folder bearing the entry's name counts as no file.
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? presence::no : presence::yes;
}

staged_hash fs_staged_hash_matches(void* context, std::string_view path, std::string_view hash) {
  fs_swap_context& c = of(context);
  unique_handle file(CreateFileW(w(child_path(*c.paths, place::novo, path)), GENERIC_READ, share_all, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  std::string digest;
  if (!file || !sha256_hex_of_file(file.get(), digest)) {
    c.last_error = GetLastError();
    return staged_hash::unreadable;
  }
  // The comparison is exact, so the expected hash must use the same letter case as
  // sha256_hex_of_file.
  return digest == hash ? staged_hash::matches : staged_hash::differs;
}

bool fs_move(void* context, place from, place to, std::string_view path, bool replace) {
  fs_swap_context& c = of(context);
  const std::u16string source = child_path(*c.paths, from, path);
  const std::u16string target = child_path(*c.paths, to, path);
  if (!paths_without_links(c, source, &target)) return fail_with(c, ERROR_ACCESS_DENIED);
  // Write-through makes the call return only once the move is on disk. Without replace, an
  // existing target makes the move fail.
  DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (!make_parent_folders(target, c.create_from) || !MoveFileExW(w(source), w(target), flags)) {
    return fail_with(c, GetLastError());
  }
  return true;
}

bool fs_delete(void* context, std::string_view path) {
  fs_swap_context& c = of(context);
  const std::u16string target = child_path(*c.paths, place::install, path);
  if (!paths_without_links(c, target, nullptr)) return fail_with(c, ERROR_ACCESS_DENIED);
  if (!DeleteFileW(w(target))) return fail_with(c, GetLastError());
  // Only the undo deletes, and only files the update added: the folders made for them go too
  // once empty, so an undone update leaves the tree it found. The program folder itself stays,
  // and a folder that still holds anything is left (RemoveDirectoryW refuses it).
  const std::size_t top = path.find('/');
  // For "app/sub/x.dll", top is 3: app\sub is tried at 7, then the search yields 3 and the loop
  // ends, leaving app. A path without a slash removes no folder.
  for (std::size_t at = path.rfind('/'); at != std::string_view::npos && at > top; at = path.rfind('/', at - 1)) {
    if (!RemoveDirectoryW(w(child_path(*c.paths, place::install, path.substr(0, at))))) break;
  }
  return true;
}

io_error_class fs_classify_last_error(void* context) { return classify_io_error(of(context).last_error); }
std::uint32_t fs_last_error(void* context) { return of(context).last_error; }

// The reserve of the work folder: room for one more journal write, made before COMPROMETIDO.
std::u16string reserve_path(const update_paths& paths) { return paths.work_folder + u"\\reserva"; }

bool fs_set_journal_state(void* context, journal_state state) {
  fs_swap_context& c = of(context);
  if (write_journal(*c.paths, state, c.entries)) return true;
  DWORD error = GetLastError();
  // A full disk after COMPROMETIDO: the reserve gives its room to this write.
  if (classify_io_error(error) == io_error_class::disk && releases_reserve(state) &&
      DeleteFileW(w(reserve_path(*c.paths)))) {
    if (write_journal(*c.paths, state, c.entries)) return true;
    error = GetLastError();
  }
  return fail_with(c, error);
}

bool fs_make_room(void* context) {
  fs_swap_context& c = of(context);
  for (const journal_entry& entry : c.entries) {
    if (entry.operation == journal_operation::adicionar) continue;
    if (!make_parent_folders(child_path(*c.paths, place::old, entry.path), c.create_from)) {
      return fail_with(c, GetLastError());
    }
  }
  // The folders the added files go to (and a program folder the installation lacks), made here
  // rather than by the swap's moves.
  for (std::string_view folder : added_folders(c.entries, false)) {
    const std::u16string inside = child_path(*c.paths, place::install, folder) + u'\\';
    if (!paths_without_links(c, inside, nullptr)) return fail_with(c, ERROR_ACCESS_DENIED);
    if (!make_parent_folders(inside, c.create_from)) return fail_with(c, GetLastError());
  }
  // The reserve holds as many bytes as the largest journal of these entries, written out so that
  // the disk has given them.
  const std::vector<char> zeros(journal_encoding_capacity(c.entries), 0);
  unique_handle reserve(CreateFileW(w(reserve_path(*c.paths)), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (!reserve || !WriteFile(reserve.get(), zeros.data(), static_cast<DWORD>(zeros.size()), &written, nullptr) ||
      written != zeros.size() || !FlushFileBuffers(reserve.get())) {
    return fail_with(c, GetLastError());
  }
  return true;
}

// RemoveDirectoryW removes a folder only when it is empty, and a link only as a link: a folder that
// holds anything, is gone or is a file stays as it is, which is no failure.
bool fs_remove_added_folders(void* context) {
  fs_swap_context& c = of(context);
  const std::vector<std::string_view> folders = added_folders(c.entries, true);
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    const std::u16string path = child_path(*c.paths, place::install, *it);
    if (paths_without_links(c, path, nullptr)) RemoveDirectoryW(w(path));
  }
  return true;
}

// Whether `folder` holds only files that entries of the journal name (the entries `admits`
// accepts): anything else in old may be the only copy of a replaced file, and no clear-up or
// commit deletes what no entry accounts for.
bool holds_only_named_files(const fs_swap_context& c, const std::u16string& folder,
                            bool (*admits)(journal_operation operation)) {
  return only_accounted_files(c.links, folder, [&](std::u16string_view relative) {
    for (const journal_entry& entry : c.entries) {
      if (!admits(entry.operation) || entry.path.size() != relative.size()) continue;
      const std::u16string named(entry.path.begin(), entry.path.end());
      if (same_ignoring_ascii_case(named, relative)) return true;
    }
    return false;
  });
}

// old holds the files that replaced and removed entries moved away; novo the staged copies.
bool old_holds_only_named_files(const fs_swap_context& c) {
  return holds_only_named_files(c, c.paths->old, [](journal_operation op) { return op != journal_operation::adicionar; });
}
bool novo_holds_only_named_files(const fs_swap_context& c) {
  return holds_only_named_files(c, c.paths->novo, [](journal_operation op) { return op != journal_operation::remover; });
}

// A file that no entry accounts for is not a hold: it is refused at once (not retried).
bool fs_clear_work_folder(void* context) {
  fs_swap_context& c = of(context);
  if (!old_holds_only_named_files(c) || !novo_holds_only_named_files(c)) return fail_with(c, ERROR_DIR_NOT_EMPTY);
  return clear_work_folder(*c.paths) || fail_with(c, GetLastError());
}

void sleep_for(void*, std::uint32_t ms) { Sleep(ms); }

}  // namespace

bool discard_old(void* context) {
  fs_swap_context& c = of(context);
  if (!old_holds_only_named_files(c)) return fail_with(c, ERROR_DIR_NOT_EMPTY);
  if (!delete_tree(c.paths->old, {}, 0)) return fail_with(c, GetLastError());
  RemoveDirectoryW(w(c.paths->old));
  return true;
}

std::u16string child_path(const update_paths& paths, place where, std::string_view path) {
  return child_path(where == place::install ? paths.install_folder : (where == place::novo ? paths.novo : paths.old),
                    path);
}

std::u16string child_path(const std::u16string& folder, std::string_view path) {
  std::u16string out = folder;
  out += u'\\';
  // The cast through unsigned char stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
  for (char ch : path) out += ch == '/' ? u'\\' : static_cast<char16_t>(static_cast<unsigned char>(ch));
  return out;
}

bool make_parent_folders(const std::u16string& path, std::size_t create_from) {
  // Only what precedes a backslash is created, parents first; the last component is left to the
  // move.
  for (std::size_t at = path.find(u'\\', create_from); at != std::u16string::npos; at = path.find(u'\\', at + 1)) {
    if (!CreateDirectoryW(w(path.substr(0, at)), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  return true;
}

fs_swap_context make_fs_swap_context(const update_paths& paths, std::span<const journal_entry> entries) {
  fs_swap_context c;
  c.paths = &paths;
  c.entries = entries;
  // For C:\Apps\V, 9 units long, this is 10. The offset suits only paths that begin with the
  // install folder.
  c.create_from = paths.install_folder.size() + 1;
  c.links = windows_tree_ops();
  return c;
}

swap_ops fs_swap_ops(fs_swap_context& context) {
  swap_ops ops;
  ops.context = &context;
  ops.exists = fs_exists;
  ops.staged_hash_matches = fs_staged_hash_matches;
  ops.move = fs_move;
  ops.delete_file = fs_delete;
  ops.classify_last_error = fs_classify_last_error;
  ops.last_error = fs_last_error;
  ops.set_journal_state = fs_set_journal_state;
  ops.clear_work_folder = fs_clear_work_folder;
  ops.make_room = fs_make_room;
  ops.remove_added_folders = fs_remove_added_folders;
  return ops;
}

swap_ops retrying_fs_swap_ops(fs_swap_context& context, hold_retrying_ops& holder) {
  holder.inner = fs_swap_ops(context);
  holder.inner_discard_old = discard_old;
  holder.pause = sleep_for;
  return retrying_swap_ops(holder);
}

recovery_outcome recover_journal(const update_paths& paths) {
  loaded_journal journal;
  if (!load_journal(paths, journal)) {
    // Nothing installed was changed: the abandoned preparation is cleared as a readable one is.
    if (is_damaged_preparation(paths)) {
      if (clear_work_folder(paths)) return {recovery_result::done, journal_state::none};
      return {recovery_result::not_cleared, journal_state::unreadable};
    }
    // The swap of an applied update is complete and the installation confirms it; what no trusted
    // entry accounts for (old, the journal) is set aside, never deleted.
    if (is_damaged_application(paths)) {
      if (set_aside_damaged_journal(paths)) return {recovery_result::done, journal_state::none};
      return {recovery_result::not_cleared, journal_state::unreadable};
    }
    return {recovery_result::unreadable, journal_state::unreadable};
  }
  fs_swap_context context = make_fs_swap_context(paths, journal.entries);
  hold_retrying_ops holder;
  return resume_from_journal(retrying_fs_swap_ops(context, holder), journal.entries, journal.state);
}

bool commit_update(const update_paths& paths, std::span<const journal_entry> entries) {
  fs_swap_context context = make_fs_swap_context(paths, entries);
  hold_retrying_ops holder;
  return commit_swap(retrying_fs_swap_ops(context, holder), retrying_discard_old);
}

bool finish_pending_commit(const update_paths& paths) {
  loaded_journal journal;
  if (!load_journal(paths, journal)) return false;
  // Only APLICADO has a commit pending; in any other readable state there is nothing to finish,
  // which counts as success.
  if (journal.state != journal_state::aplicado) return true;
  return commit_update(paths, journal.entries);
}

}  // namespace vortaline::updater
