#include "updater/work_folder_win.h"

#include <shlobj.h>

#include "updater/file_io_win.h"
#include "updater/folder_access_win.h"
#include "updater/install_path.h"
#include "updater/staged_hash_win.h"
#include "updater/swap_fs_win.h"
#include "updater/version_file.h"

namespace vortaline::updater {
namespace {

constexpr std::u16string_view lock_name = u"trava";

bool is_missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

presence list_folder(void*, const std::u16string& folder, std::vector<tree_entry>& entries) {
  entries.clear();
  WIN32_FIND_DATAW found;
  find_handle search(FindFirstFileW(w(folder + u"\\*"), &found));
  if (!search.valid()) {
    DWORD error = GetLastError();
    return (error == ERROR_NO_MORE_FILES || is_missing(error)) ? presence::no : presence::unknown;
  }
  do {
    std::u16string name(as_u16(found.cFileName));
    if (name == u"." || name == u"..") continue;
    entries.push_back({name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                       (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0,
                       (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0});
  } while (FindNextFileW(search.get(), &found));
  return GetLastError() == ERROR_NO_MORE_FILES ? presence::yes : presence::unknown;
}

}  // namespace

update_paths make_update_paths(const std::u16string& install_folder) {
  update_paths paths;
  paths.install_folder = install_folder;
  paths.work_folder = install_folder + std::u16string(work_folder_name);
  paths.journal = paths.work_folder + u"\\journal";
  paths.novo = paths.work_folder + std::u16string(novo_name);
  paths.old = paths.work_folder + std::u16string(old_name);
  paths.lock_file = paths.work_folder + u"\\" + std::u16string(lock_name);
  return paths;
}

journal_state read_journal_state(const std::u16string& install_folder) {
  // The whole journal is read and its seal checked: a state line that survived damage below it
  // is not trusted either.
  loaded_journal journal;
  if (!load_journal(make_update_paths(install_folder), journal)) return journal_state::unreadable;
  return journal.state;
}

bool write_journal(const update_paths& paths, journal_state state, std::span<const journal_entry> entries) {
  std::vector<char> buffer(journal_encoding_capacity(entries));
  std::size_t length = encode_journal(state, entries, buffer.data(), buffer.size());
  if (length == 0) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  return write_file_atomically(paths.journal, buffer.data(), length);
}

bool load_journal(const update_paths& paths, loaded_journal& journal) {
  journal.text.clear();
  journal.entries.clear();
  journal.state = journal_state::none;
  if (find_stray_work_item(paths) == stray_work_item::journal_is_folder) return true;
  unique_handle file(
      create_file_waiting_holds(w(paths.journal), GENERIC_READ, share_all, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
  if (!file) return is_missing(GetLastError());
  std::size_t size = 0;
  if (!read_whole_file(file.get(), journal_size_limit, journal.text, size)) return false;
  return parse_journal(std::string_view(journal.text.data(), size), journal_entry_capacity, journal.state,
                       journal.entries);
}

stray_work_item find_stray_work_item(const update_paths& paths) {
  const DWORD folder = GetFileAttributesW(w(paths.work_folder));
  if (folder == INVALID_FILE_ATTRIBUTES) return stray_work_item::none;
  if (!(folder & FILE_ATTRIBUTE_DIRECTORY)) return stray_work_item::work_folder_is_file;
  const DWORD journal = GetFileAttributesW(w(paths.journal));
  if (journal != INVALID_FILE_ATTRIBUTES && (journal & FILE_ATTRIBUTE_DIRECTORY)) return stray_work_item::journal_is_folder;
  return stray_work_item::none;
}

bool is_damaged_preparation(const update_paths& paths) {
  loaded_journal journal;
  if (load_journal(paths, journal) || journal.text.empty()) return false;
  if (parse_state_line(journal.text.data(), journal.text.size() - 1) != journal_state::preparado) return false;
  return only_accounted_files(windows_tree_ops(), paths.old, [](std::u16string_view) { return false; });
}

bool is_damaged_application(const update_paths& paths) {
  loaded_journal journal;
  if (load_journal(paths, journal) || journal.text.empty()) return false;
  const tree_ops tree = windows_tree_ops();
  const bool novo_empty = only_accounted_files(tree, paths.novo, [](std::u16string_view) { return false; });
  auto installed_matches = [&](std::string_view path, std::string_view hash) {
    const std::u16string file_path = child_path(paths, place::install, path);
    if (!no_reparse_in_path(tree, file_path, paths.install_folder.size() + 1)) return false;
    unique_handle file(CreateFileW(w(file_path), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    std::string digest;
    return file && sha256_hex_of_file(file.get(), digest) && digest == hash;
  };
  return damaged_journal_shows_applied(std::string_view(journal.text.data(), journal.text.size()), version_file_path,
                                       novo_empty, installed_matches);
}

bool set_aside_damaged_journal(const update_paths& paths) {
  constexpr int places = 9;
  for (int n = 1; n <= places; ++n) {
    std::u16string aside = paths.install_folder + u"\\" + std::u16string(set_aside_folder_name);
    if (n > 1) aside += u"-" + std::u16string(1, static_cast<char16_t>(u'0' + n));
    if (!CreateDirectoryW(w(aside), nullptr) && (GetLastError() != ERROR_ALREADY_EXISTS || is_reparse_point(aside))) {
      return false;
    }
    const DWORD taken_old = GetFileAttributesW(w(aside + u"\\old"));
    const DWORD taken_journal = GetFileAttributesW(w(aside + u"\\journal"));
    if (taken_journal != INVALID_FILE_ATTRIBUTES) continue;
    // old first: a journal moved without it would leave old to a clear-up that no entry guards.
    const DWORD old = GetFileAttributesW(w(paths.old));
    if (old != INVALID_FILE_ATTRIBUTES) {
      if (taken_old != INVALID_FILE_ATTRIBUTES) continue;
      if (!MoveFileExW(w(paths.old), w(aside + u"\\old"), MOVEFILE_WRITE_THROUGH)) return false;
    }
    return MoveFileExW(w(paths.journal), w(aside + u"\\journal"), MOVEFILE_WRITE_THROUGH) != 0;
  }
  return false;
}

bool is_reparse_point(const std::u16string& path) {
  DWORD attributes = GetFileAttributesW(w(path));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

namespace {

// Elevated, the work folder is made with an access list that lets only administrators and the
// system change it, and one that exists already is accepted only if no one else owns it or can
// change it: a user's journal or staged copies would be applied with an administrator's rights.
// A per-user install keeps the user's own rights.
bool make_work_folder(const update_paths& paths) {
  const bool elevated = IsUserAnAdmin();
  unique_local<PSECURITY_DESCRIPTOR> descriptor = administrators_only_descriptor();
  if (elevated && !descriptor.get()) return false;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, elevated ? descriptor.get() : nullptr, FALSE};
  if (CreateDirectoryW(w(paths.work_folder), &attributes)) return true;
  if (GetLastError() != ERROR_ALREADY_EXISTS || is_reparse_point(paths.work_folder)) return false;
  // A plain file in the folder's place holds nothing of an update (every update file lives
  // inside the folder): it goes, and the folder is made.
  if (find_stray_work_item(paths) == stray_work_item::work_folder_is_file) {
    return DeleteFileW(w(paths.work_folder)) && CreateDirectoryW(w(paths.work_folder), &attributes);
  }
  return !elevated || only_administrators_can_change(paths.work_folder);
}

// The lock file, opened without following a link. One left behind by a machine that stopped
// while a holder had it is opened as it is, never truncated; the caller then checks it.
HANDLE open_lock_file(const std::u16string& path) {
  constexpr DWORD access = GENERIC_WRITE | DELETE;
  constexpr DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE lock = CreateFileW(w(path), access, 0, nullptr, CREATE_NEW, flags, nullptr);
  if (lock != INVALID_HANDLE_VALUE) return lock;
  DWORD error = GetLastError();
  if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return lock;
  return CreateFileW(w(path), access, 0, nullptr, OPEN_EXISTING, flags, nullptr);
}

}  // namespace

lock_result take_update_lock(update_paths& paths) {
  // A link in place of a program folder or of the work folder would let the update write
  // wherever it points.
  if (is_reparse_point(paths.install_folder + u"\\app") || is_reparse_point(paths.install_folder + u"\\drivers")) {
    return lock_result::refused;
  }
  if (!make_work_folder(paths)) return lock_result::refused;
  // Delete-on-close: the lock file exists exactly as long as this process keeps it open.
  unique_handle lock(open_lock_file(paths.lock_file));
  if (!lock) {
    DWORD error = GetLastError();
    return (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) ? lock_result::held
                                                                                : lock_result::refused;
  }
  // A second name for the lock file (a hard link to some other file) or a link in its place is
  // refused; closing the handle removes only this name.
  if (!is_single_plain_file(lock.get())) return lock_result::refused;
  paths.lock = std::move(lock);
  return lock_result::taken;
}

void release_update_lock(update_paths& paths, bool remove_folder) {
  paths.lock.reset();
  if (remove_folder) RemoveDirectoryW(w(paths.work_folder));
}

tree_ops windows_tree_ops() {
  tree_ops ops;
  ops.list = list_folder;
  ops.remove_folder = [](void*, const std::u16string& path) { return RemoveDirectoryW(w(path)) != 0; };
  ops.delete_file = [](void*, const std::u16string& path) { return DeleteFileW(w(path)) != 0; };
  ops.make_writable = [](void*, const std::u16string& path) {
    return SetFileAttributesW(w(path), FILE_ATTRIBUTE_NORMAL) != 0;
  };
  ops.is_reparse_point = [](void*, const std::u16string& path) { return is_reparse_point(path); };
  return ops;
}

bool delete_tree(const std::u16string& folder, std::u16string_view spared, int depth) {
  return delete_tree(windows_tree_ops(), folder, spared, depth);
}

bool clear_work_folder(const update_paths& paths) { return delete_tree(paths.work_folder, lock_name, 0); }

}  // namespace vortaline::updater
