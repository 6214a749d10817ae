/*
 * Puts the applier's sequence on the real machine: the entry function reads the intent, connects
 * to the parent process, settles the install folder and then hands control to run_applier. The
 * sequence calls back into one object that owns the channel, the open staged files, the process
 * watch and the swap context for the whole run. Most of its methods only turn manifest paths into
 * full paths and pass them to the updater's Windows helpers. The staging folder must be settled
 * before anything staged is read or copied, because those calls build on the path it leaves
 * behind.
 */
#include "updater/applier.h"

#include <shlobj.h>

#include "common/exit_codes.h"
#include "common/loopback_win.h"
#include "common/system_clock_win.h"
#include "installation/install_layout.h"
#include "updater/apply_copy_win.h"
#include "updater/applicability.h"
#include "updater/apply_watch_win.h"
#include "updater/channel_win.h"
#include "updater/file_io_win.h"
#include "updater/folder_access_win.h"
#include "updater/install_location_win.h"
#include "updater/parent_process_win.h"
#include "updater/signature.h"
#include "updater/swap_fs_win.h"
#include "updater/updater_system_win.h"
#include "updater/user_path_win.h"

namespace vortaline::updater {
namespace {

std::wstring wide(const std::u16string& text) { return std::wstring(as_wide(text.c_str()), text.size()); }

// The entries of program_folders are appended with no separator added, so each must bring its own.
std::vector<std::wstring> program_folders(const std::u16string& install_folder) {
  std::vector<std::wstring> folders;
  for (std::u16string_view folder : installation::program_folders) {
    folders.push_back(wide(install_folder + std::u16string(folder)));
  }
  return folders;
}

std::vector<std::wstring> runtimes(const std::u16string& install_folder) {
  std::vector<std::wstring> paths;
  for (const std::u16string& runtime : installation::runtime_paths(install_folder)) paths.push_back(wide(runtime));
  return paths;
}

class windows_applier_system final : public applier_system {
 public:
  // Members are initialised in the order they are declared, not in the order listed here: socket_
  // has to stay declared before connection_, which takes its raw handle.
  windows_applier_system(const update_paths& paths, unique_socket channel)
      : paths_(paths),
        socket_(std::move(channel)),
        connection_(socket_.get()),
        watch_(runtimes(paths.install_folder), program_folders(paths.install_folder)) {}

  tick_clock& clock() override { return clock_; }
  // FILETIME comes as two 32-bit halves. The high one is widened before the shift, since shifting
  // a 32-bit value by 32 is undefined.
  std::int64_t now_seconds() override {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return unix_seconds_from_filetime((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
  }
  line_connection& channel() override { return connection_; }
  // connection_ keeps only the raw handle, so nothing may be sent or received after this; the
  // sequence calls it as the last step of a run.
  void close_channel() override { socket_.reset(); }

  bool clear_work_folder() override { return updater::clear_work_folder(paths_); }
  bool finish_pending_commit() override { return updater::finish_pending_commit(paths_); }

  bool settle_staging_folder(std::u16string_view staging_folder) override {
    // The staged files are opened below the folder the system resolved, never through the path
    // as the intent names it: a link along that path could be re-pointed meanwhile.
    staging_final_ = settled_user_folder(std::u16string(staging_folder));
    return !staging_final_.empty();
  }
  // On success the open handle joins held_, which keeps the file open until release_staged. On
  // failure nothing is kept, and the contents of `bytes` should not be used.
  bool read_staged(std::u16string_view name, std::size_t limit, std::vector<char>& bytes) override {
    std::size_t length = 0;
    unique_handle held = read_staged_file(staging_final_ + u"\\" + std::u16string(name), staging_final_, limit, bytes, length);
    if (!held) return false;
    bytes.resize(length);
    held_.push_back(std::move(held));
    return true;
  }
  void release_staged() override { held_.clear(); }
  bool signature_valid(const sha256_digest& digest, std::span<const std::uint8_t> signature) override {
    return verify_manifest_signature(digest, signature);
  }
  bool signature_valid_under(std::span<const std::uint8_t> key_blob, const sha256_digest& digest,
                             std::span<const std::uint8_t> signature) override {
    return verify_signature_with_key(key_blob, digest, signature);
  }
  std::size_t install_folder_units() override { return paths_.install_folder.size(); }
  bool read_installed_version(std::vector<char>& bytes) override {
    unique_handle file(CreateFileW(w(paths_.install_folder + u"\\app\\VERSAO.txt"), GENERIC_READ, share_all, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    std::size_t length = 0;
    if (!file || !read_whole_file(file.get(), version_file_max_bytes, bytes, length)) return false;
    bytes.resize(length);
    return true;
  }
  // Sources lie under the settled staging folder and targets under novo at the same relative path.
  // The size and hash come from the manifest, not from the staged file, so the copy is checked
  // against what was signed.
  copy_result copy_staged(std::span<const manifest_entry> entries) override {
    std::vector<staged_copy> files;
    files.reserve(entries.size());
    for (const manifest_entry& e : entries) {
      files.push_back({child_path(staging_final_, e.path), child_path(paths_, place::novo, e.path), e.size, e.hash});
    }
    return copy_staged_files(files, staging_final_, create_from());
  }
  target_kind installed_kind(std::string_view path) override {
    const DWORD attributes = GetFileAttributesW(w(child_path(paths_, place::install, path)));
    // Only these two errors prove that nothing is there. Another one, such as access denied, gives
    // unknown, which makes the sequence refuse the update instead of adding a file over one it
    // could not see.
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? target_kind::missing
                                                                           : target_kind::unknown;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? target_kind::folder : target_kind::file;
  }
  bool write_novo_file(std::string_view path, std::string_view bytes) override {
    return write_new_file(child_path(paths_, place::novo, path), create_from(), bytes.data(), bytes.size());
  }

  void watch_process(std::uint32_t pid) override { watch_.watch(pid); }
  // A folder that cannot be opened, or has no match, gives an empty list. The count is tested
  // after a name is added, so `most` must be at least 1: with 0 one name would still be returned.
  std::vector<std::u16string> folder_names(const std::u16string& folder, std::size_t most) override {
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW found;
    find_handle search(FindFirstFileW(w(folder + u"\\*.txt"), &found));
    if (!search.valid()) return names;
    do {
      names.emplace_back(as_u16(found.cFileName));
    } while (names.size() < most && FindNextFileW(search.get(), &found));
    return names;
  }
  void watch_install_processes() override { watch_.watch_install_processes(); }
  bool wait_watched(std::uint32_t ms) override { return watch_.wait_all_exited(ms); }
  deletable check_entries_deletable(std::span<const journal_entry> entries) override {
    return updater::check_entries_deletable(paths_.install_folder, entries);
  }
  // Without administrator rights the answer is true with no folder looked at. Elevated, the
  // install folder, novo and old are all checked, since the swap moves files between them.
  bool plan_folders_protected(std::span<const journal_entry> entries) override {
    if (!IsUserAnAdmin()) return true;
    const std::u16string roots[] = {paths_.install_folder, paths_.novo, paths_.old};
    return updater::plan_folders_protected(roots, entries, folder_verdict_of);
  }

  // Called once to record the prepared journal and again for the swap. Each call rebuilds the
  // context from the entries given, so a table from an earlier call should not be used alongside a
  // newer one. The context and the retry state are members because the table is used after this
  // function returns.
  swap_engine_ops swap_engine(std::span<const journal_entry> entries) override {
    swap_context_ = make_fs_swap_context(paths_, entries);
    return {retrying_fs_swap_ops(swap_context_, retrying_), retrying_discard_old};
  }

 private:
  // The install folder's length plus its separator: for a folder of 20 units this is 21, the index
  // where the part below it starts.
  std::size_t create_from() const { return paths_.install_folder.size() + 1; }
  // A reference, so the paths must outlive this object; run_applier_mode declares `system` before
  // `machine`, which destroys them in the right order.
  const update_paths& paths_;
  system_clock clock_;
  unique_socket socket_;
  socket_connection connection_;
  process_watch watch_;
  std::u16string staging_final_;
  std::vector<unique_handle> held_;
  fs_swap_context swap_context_;
  hold_retrying_ops retrying_;
};

}  // namespace

// Until the channel is connected, a failure can be told only by the exit code. After that, a
// failure is also sent as an event.
std::uint32_t run_applier_mode(const program_location& where, const installation::internal_command& args) {
  std::vector<char> intent_bytes;
  intent order;
  if (read_intent_file(args.intent_path, intent_bytes, order) != intent_result::ok) return exit_invalid_command;
  const std::string secret(args.secret.begin(), args.secret.end());  // 32 checked hex digits
  // The secret goes only to the orchestrator that started this applier, never to another process
  // that listens on the port named on the command line.
  const std::uint32_t orchestrator = parent_process_id();
  if (orchestrator == 0) return exit_channel_failed;
  unique_socket channel = connect_channel(args.port, channel_role::applier, secret, orchestrator);
  if (!channel) return exit_channel_failed;

  // Every path of the mode is built from the folder resolved here, never from the path the
  // program was started by.
  const std::u16string install_folder = settled_install_folder(where.module_path);
  if (install_folder.empty()) {
    // No applier_system exists yet, so the event goes straight to the socket, which closes when
    // this function returns.
    send_event(channel.get(), event_kind::failed, static_cast<std::uint64_t>(failure_reason::no_access));
    return exit_update_refused;
  }
  windows_updater_system system(install_folder);
  // The socket moves into the machine here; `channel` is empty afterwards, and the sequence
  // reports through machine.channel().
  windows_applier_system machine(system.paths(), std::move(channel));
  return run_applier(system, machine, order);
}

}  // namespace vortaline::updater
