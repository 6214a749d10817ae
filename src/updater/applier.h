#pragma once
// Applier mode ("--vortaline-aplicar"): the only process that changes the program files of an
// installation. It settles what an earlier update left, verifies the staged update while
// copying it into the work folder, waits for the application to end, swaps the files under the
// journal and carries out the orchestrator's order, reporting every phase on the channel. The
// sequence is portable over updater_system and applier_system; applier_win.cpp gives both on the
// real install folder.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/line_receiver.h"
#include "common/program_location.h"
#include "common/sha256.h"
#include "installation/internal_command.h"
#include "updater/intent.h"
#include "updater/manifest.h"
#include "updater/swap_engine.h"
#include "updater/updater_system.h"

namespace vortaline::updater {

inline constexpr std::size_t staged_manifest_limit = 1048576;
inline constexpr std::uint32_t process_wait_ms = 90000;  // one budget for every process of the installation
// Names of the instance records' folder read at most: a folder filled with other names costs no
// more than this (the folder is the user's, and the applier may run elevated).
inline constexpr std::size_t instance_names_read = 256;

// Where an entry's file stands in the installation before the swap; unknown when the question
// could not be answered (never taken for missing: the swap would then overwrite a file it never
// saved, and an undo would delete it).
enum class target_kind : int { missing, file, folder, unknown };

// What a copy of staged files came to; the failures are reported as HASH, COPIA and PREPARO.
enum class copy_result : int {
  copied,
  hash,         // the copy's length or SHA-256 differs from the manifest's
  copy,         // the copy could not be created, written or flushed
  preparation,  // the staged file is missing, outside the staging folder, of another size, or unreadable
};

// What the files of an installation say about being replaced.
enum class deletable : int {
  all = 0,         // every file to be replaced or removed can be deleted (or is gone)
  in_use = 1,      // one is open without delete sharing or locked
  violation = 2,   // one cannot be opened for deletion for another reason
};

// A swap_ops table over this run's entries, and commit's discarding of the replaced files.
struct swap_engine_ops {
  swap_ops ops;
  bool (*discard_old)(void* context) = nullptr;
};

// What the applier asks of the machine beyond the lock, the journal and recovery.
class applier_system {
 public:
  virtual ~applier_system() = default;

  virtual tick_clock& clock() = 0;
  virtual std::int64_t now_seconds() = 0;  // wall clock, seconds since 1970 UTC
  // The orchestrator's channel, connected and accepted.
  virtual line_connection& channel() = 0;
  virtual void close_channel() = 0;

  virtual bool clear_work_folder() = 0;
  // A kept update (journal APLICADO) committed: its replaced files discarded, the folder cleared.
  virtual bool finish_pending_commit() = 0;

  // Resolves the staging folder once; every staged file must then lie inside that final path.
  virtual bool settle_staging_folder(std::u16string_view staging_folder) = 0;
  // Reads `name` of the staging folder whole (at most `limit` bytes) and keeps it open with
  // read-only sharing until release_staged().
  virtual bool read_staged(std::u16string_view name, std::size_t limit, std::vector<char>& bytes) = 0;
  virtual void release_staged() = 0;
  virtual bool signature_valid(const sha256_digest& digest, std::span<const std::uint8_t> signature) = 0;
  // The same under another key block (a successor named by key statements). A machine that cannot
  // verify under another key trusts no successor.
  virtual bool signature_valid_under(std::span<const std::uint8_t> key_blob, const sha256_digest& digest,
                                     std::span<const std::uint8_t> signature) {
    (void)key_blob, (void)digest, (void)signature;
    return false;
  }
  // The length of the install folder's path (settled), in UTF-16 units.
  virtual std::size_t install_folder_units() = 0;
  // The installed app\VERSAO.txt, at most 1,024 bytes.
  virtual bool read_installed_version(std::vector<char>& bytes) = 0;
  // Each staged file of `entries` copied to novo at its manifest path while hashed (several may
  // be copied at once). copied when every copy matches and is flushed; otherwise the result of
  // the first entry, in the given order, that failed, as if they were copied one after the other.
  virtual copy_result copy_staged(std::span<const manifest_entry> entries) = 0;
  virtual target_kind installed_kind(std::string_view path) = 0;
  // A new file in novo at the manifest path (the generated version file).
  virtual bool write_novo_file(std::string_view path, std::string_view bytes) = 0;

  // The process watch: a process is added when it still runs from the installation's javaw.exe
  // (or, for watch_install_processes, from any of its program folders); wait_watched waits for
  // every watched one to end within `ms` and empties the watch.
  virtual void watch_process(std::uint32_t pid) = 0;
  // The first `most` names of "*.txt" files in `folder`, in directory order; the folder is read
  // no further.
  virtual std::vector<std::u16string> folder_names(const std::u16string& folder, std::size_t most) = 0;
  virtual void watch_install_processes() = 0;
  virtual bool wait_watched(std::uint32_t ms) = 0;
  virtual deletable check_entries_deletable(std::span<const journal_entry> entries) = 0;
  // Elevated, whether every folder the swap of `entries` writes, removes or moves through (in the
  // installation and in the work folder) is one only administrators can change; unelevated, true.
  virtual bool plan_folders_protected(std::span<const journal_entry> entries) = 0;

  // The engine over this run's files; the entries must outlive its use.
  virtual swap_engine_ops swap_engine(std::span<const journal_entry> entries) = 0;
};

// The sequence for an intent that the entry has read and checked; returns the exit code.
std::uint32_t run_applier(updater_system& system, applier_system& machine, const intent& intent);

// The mode on the real install folder (Windows). The entry sequence has already checked the
// install folder, the port and the secret, started Winsock and made the system folder current.
std::uint32_t run_applier_mode(const program_location& where, const installation::internal_command& args);

}  // namespace vortaline::updater
