#include "updater/applier.h"

#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "common/exit_codes.h"
#include "common/hex.h"
#include "common/utf8_strict.h"
#include "installation/install_layout.h"
#include "installation/instance_records.h"
#include "updater/applicability.h"
#include "updater/apply_sequence.h"
#include "updater/channel_exchange.h"
#include "updater/install_path.h"
#include "updater/key_statement.h"
#include "updater/manifest.h"
#include "updater/signature.h"
#include "updater/version_file.h"

namespace vortaline::updater {
namespace {

constexpr std::size_t path_room = 241;  // units of a converted intent path, one more than a valid one holds

// One applier run: what it holds between the steps, and the way each step ends it.
class applier_run {
 public:
  // Only references are kept, so all three arguments must outlive the run.
  applier_run(updater_system& system, applier_system& machine, const intent& intent)
      : system_(system), machine_(machine), intent_(intent) {}

  std::uint32_t run();

 private:
  // The result of the send is dropped, so a lost message does not alter how a step ends. The
  // ready_to_swap message does not go through here, because its failure has to stop the run.
  void send(event_kind kind, std::uint64_t value = 0) { send_in_phase(machine_.channel(), phase_, kind, value); }
  void fail(failure_reason reason) { send(event_kind::failed, static_cast<std::uint64_t>(reason)); }

  // Ends the run before anything installed was changed: the work folder cleared, the lock given
  // back with the folder, the reason sent.
  std::uint32_t fail_preparation(failure_reason reason) {
    machine_.release_staged();
    machine_.clear_work_folder();
    system_.release_update_lock(true);
    fail(reason);
    return finish(exit_update_refused);
  }
  // The clean-up of a run that stops before the swap, then `kind`.
  std::uint32_t stop_before_swap(event_kind kind, std::uint64_t value, std::uint32_t code) {
    machine_.clear_work_folder();
    system_.release_update_lock(true);
    send(kind, value);
    return finish(code);
  }
  // The last act of every ending: it closes the channel, so whatever is to be sent must go out
  // before it.
  std::uint32_t finish(std::uint32_t code) {
    machine_.close_channel();
    return code;
  }

  std::uint32_t settle_earlier_update();
  // For a path that is not installed: the first folder along it that is a file (`found`), or
  // nothing; unknown when a folder's kind could not be read. `kinds` keeps the answers.
  target_kind file_on_the_way(std::string_view path, std::map<std::string_view, target_kind>& kinds,
                              std::string_view& found);
  // 0 when the update is verified and copied, else the failure reason.
  failure_reason prepare();
  bool wait_for_application();
  std::uint32_t swap_and_order();

  updater_system& system_;
  applier_system& machine_;
  const intent& intent_;
  channel_phase phase_ = channel_phase::started;

  std::vector<char> manifest_text_;
  std::vector<char> signature_;
  std::vector<char> statements_;
  std::vector<char> installed_version_;
  std::vector<manifest_entry> manifest_entries_;
  // One entry per file to swap, in manifest order, with the version file added last when the
  // manifest does not list it.
  std::vector<journal_entry> entries_;
  char expected_version_[version_text_capacity] = {};
  std::string expected_version_hash_;
  // Set by prepare() from the intent and read by wait_for_application() to find the instance
  // records, so the order of the two matters.
  std::u16string resultado_;
};

// The returns before the lock is taken do not release it, as it is not this run's to give back;
// every later ending does.
std::uint32_t applier_run::run() {
  if (!system_.update_location_allowed()) {
    fail(failure_reason::no_access);
    return finish(exit_update_refused);
  }
  switch (system_.take_update_lock()) {
    case lock_result::taken: break;
    case lock_result::held: fail(failure_reason::journal); return finish(exit_update_locked);
    case lock_result::refused: fail(failure_reason::no_access); return finish(exit_update_refused);
  }
  if (std::uint32_t code = settle_earlier_update(); code != exit_ok) return code;

  // The enumeration's zero value stands for success here.
  if (failure_reason reason = prepare(); static_cast<int>(reason) != 0) return fail_preparation(reason);
  // Preparation is over, so the staged files are let go before the other side is told that the
  // swap can start.
  machine_.release_staged();
  if (!send_in_phase(machine_.channel(), phase_, event_kind::ready_to_swap)) {
    machine_.clear_work_folder();
    system_.release_update_lock(true);
    return finish(exit_channel_failed);
  }

  if (!wait_for_application()) return stop_before_swap(event_kind::in_use, 0, exit_files_in_use);
  // Asked only once the processes have ended, and before anything is swapped, so a file still in
  // use stops the run with nothing to undo.
  switch (machine_.check_entries_deletable(entries_)) {
    case deletable::all: break;
    case deletable::in_use: return stop_before_swap(event_kind::in_use, 0, exit_files_in_use);
    case deletable::violation:
      return stop_before_swap(event_kind::undone, static_cast<std::uint64_t>(io_error_class::violation),
                              exit_update_undone);
  }
  return swap_and_order();
}

std::uint32_t applier_run::settle_earlier_update() {
  const recovery_outcome earlier = system_.recover_journal();
  // Any result but done or undone leaves the earlier journal unsettled, so the lock is given back
  // with false and the work folder is not touched.
  if (earlier.result != recovery_result::done && earlier.result != recovery_result::undone) {
    fail(failure_reason::journal);
    system_.release_update_lock(false);
    return finish(earlier.result == recovery_result::failed ? exit_update_not_undone : exit_update_refused);
  }
  // The earlier update had its files swapped but its commit was left pending; it is completed here
  // before a new update may start.
  if (earlier.state == journal_state::aplicado && !machine_.finish_pending_commit()) {
    return fail_preparation(failure_reason::journal);
  }
  // Here the clearing must succeed, since leftovers of an earlier run would mix with the new
  // copies; in the endings its result is ignored.
  if (!machine_.clear_work_folder()) return fail_preparation(failure_reason::no_access);
  return exit_ok;
}

target_kind applier_run::file_on_the_way(std::string_view path, std::map<std::string_view, target_kind>& kinds,
                                         std::string_view& found) {
  found = {};
  for (std::size_t at = path.find('/'); at != std::string_view::npos; at = path.find('/', at + 1)) {
    const std::string_view folder = path.substr(0, at);
    auto known = kinds.find(folder);
    const target_kind kind =
        known != kinds.end() ? known->second : kinds.emplace(folder, machine_.installed_kind(folder)).first->second;
    switch (kind) {
      case target_kind::folder: continue;
      case target_kind::file: found = folder; return kind;
      case target_kind::unknown: return kind;
      case target_kind::missing: return kind;  // nothing deeper exists
    }
  }
  return target_kind::missing;
}

failure_reason applier_run::prepare() {
  constexpr failure_reason ok = failure_reason{};
  char16_t preparo[path_room];
  char16_t resultado[path_room];
  const std::ptrdiff_t preparo_units = utf8_to_utf16_strict(intent_.preparo, preparo, path_room);
  const std::ptrdiff_t resultado_units = utf8_to_utf16_strict(intent_.resultado, resultado, path_room);
  if (preparo_units < 0 || resultado_units < 0) return failure_reason::manifest;
  resultado_.assign(resultado, static_cast<std::size_t>(resultado_units));

  if (!machine_.settle_staging_folder(std::u16string_view(preparo, static_cast<std::size_t>(preparo_units)))) {
    return failure_reason::preparation;
  }
  if (!machine_.read_staged(u"manifesto.txt", staged_manifest_limit, manifest_text_) ||
      !machine_.read_staged(u"manifesto.sig", signature_read_limit, signature_)) {
    return failure_reason::preparation;
  }
  const std::string_view manifest(manifest_text_.data(), manifest_text_.size());
  const sha256_digest digest = sha256(manifest);
  const std::span<const std::uint8_t> signature(reinterpret_cast<const std::uint8_t*>(signature_.data()),
                                                signature_.size());
  // The key that must have signed the manifest, and that it must name: the built-in one, or the
  // last one the key statements beside the manifest lead to, checked before the manifest.
  const std::span<const std::uint8_t> built_in = built_in_public_key();
  const trusted_key start{{built_in.begin(), built_in.end()}, std::string(signing_key_id())};
  trusted_key signer = start;
  if (machine_.read_staged(key_statement_file, key_statements_max_bytes, statements_)) {
    auto check = [](void* m, std::span<const std::uint8_t> blob, const sha256_digest& d,
                    std::span<const std::uint8_t> s) {
      return static_cast<applier_system*>(m)->signature_valid_under(blob, d, s);
    };
    if (follow_key_chain(std::string_view(statements_.data(), statements_.size()), start, check, &machine_, signer) !=
        key_chain_result::ok) {
      return failure_reason::signature;
    }
  }
  const bool successor = signer.id != start.id;
  if (!(successor ? machine_.signature_valid_under(signer.blob, digest, signature)
                  : machine_.signature_valid(digest, signature))) {
    return failure_reason::signature;
  }

  manifest_header header;
  manifest_entries_.resize(manifest_entry_room);
  if (parse_manifest(manifest, header, manifest_entries_) != manifest_result::ok) return failure_reason::manifest;
  manifest_entries_.resize(header.entry_count);
  if (!intent_matches_manifest(intent_, header)) return failure_reason::manifest;
  if (!key_id_matches(header.key_id, signer.id)) return failure_reason::signature;

  version_info installed;
  if (!machine_.read_installed_version(installed_version_) ||
      parse_version_file(std::string_view(installed_version_.data(), installed_version_.size()), installed) !=
          version_file_result::ok) {
    return failure_reason::downgrade;
  }
  switch (check_applicability(header, installed, machine_.now_seconds())) {
    case applicability::applicable: break;
    case applicability::not_yet_valid:
    case applicability::expired:
    case applicability::window_too_long: return failure_reason::validity;
    case applicability::base_incompatible: return failure_reason::base;
    default: return failure_reason::downgrade;
  }

  const std::size_t version_length = build_version_text(header, installed.base, expected_version_);
  if (version_length == 0) return failure_reason::manifest;
  const std::string_view expected_version(expected_version_, version_length);
  expected_version_hash_ = hex_lower(sha256(expected_version));

  // A path past Windows' limit would fail somewhere in the middle of the copy or the swap (or
  // only on a machine that enforces the limit): such a plan is refused before anything is looked
  // at or written. The version file is always swapped; once its paths fit, so do the work
  // folder's own files (the journal's temporary file is the longest, 25 units below the folder).
  const std::size_t folder_units = machine_.install_folder_units();
  if (!swap_paths_fit(folder_units, version_file_path)) return failure_reason::manifest;
  for (const manifest_entry& entry : manifest_entries_) {
    if (!swap_paths_fit(folder_units, entry.path)) return failure_reason::manifest;
  }

  // The targets are looked at before the copies are made, so that the copies run as one pass;
  // the first entry that fails either way still decides the reason, as when each entry was
  // copied and then looked at in turn.
  bool version_covered = false;
  failure_reason target_failure = ok;
  std::size_t looked_at = 0;
  entries_.reserve(manifest_entries_.size() + 1);
  std::set<std::string_view> removed;  // the paths of the removal entries journaled so far
  std::map<std::string_view, target_kind> folder_kinds;
  for (const manifest_entry& entry : manifest_entries_) {
    ++looked_at;
    const target_kind kind = machine_.installed_kind(entry.path);
    if (kind == target_kind::folder || kind == target_kind::unknown) {
      target_failure = kind == target_kind::folder ? failure_reason::manifest : failure_reason::no_access;
      break;
    }
    // A file where a folder of this path should be: an added file could never go in, so the swap
    // moves that file to old under an entry of its own, as it moves a removed file (the undo puts
    // it back, the commit discards it with the replaced files).
    std::string_view in_the_way;
    if (kind == target_kind::missing) {
      const target_kind ancestor = file_on_the_way(entry.path, folder_kinds, in_the_way);
      if (ancestor == target_kind::unknown) {
        target_failure = failure_reason::no_access;
        break;
      }
    }
    if (entry.removal) {
      // The version file is the applier's to write; a file already gone is removed all the same,
      // and one below a file cannot be there.
      if (entry.path == version_file_path) {
        target_failure = failure_reason::manifest;
        break;
      }
      if (in_the_way.empty() && removed.insert(entry.path).second) {
        entries_.push_back({journal_operation::remover, entry.path, {}});
      }
      continue;
    }
    if (!in_the_way.empty() && removed.insert(in_the_way).second) {
      entries_.push_back({journal_operation::remover, in_the_way, {}});
    }
    entries_.push_back({kind == target_kind::missing ? journal_operation::adicionar : journal_operation::substituir,
                        entry.path, entry.hash});
    if (entry.path == version_file_path) {
      version_covered = true;
      if (entry.hash != expected_version_hash_) {
        target_failure = failure_reason::manifest;
        break;
      }
    }
  }
  // The entry whose target failed is copied too: a fault in its copy comes first. A removal
  // has nothing staged.
  std::vector<manifest_entry> copies;
  copies.reserve(looked_at);
  for (std::size_t k = 0; k < looked_at; ++k) {
    if (!manifest_entries_[k].removal) copies.push_back(manifest_entries_[k]);
  }
  switch (machine_.copy_staged(copies)) {
    case copy_result::copied: break;
    case copy_result::hash: return failure_reason::hash;
    case copy_result::copy: return failure_reason::copy;
    case copy_result::preparation: return failure_reason::preparation;
  }
  if (target_failure != ok) return target_failure;
  if (!version_covered) {
    if (!machine_.write_novo_file(version_file_path, expected_version)) return failure_reason::copy;
    entries_.push_back({journal_operation::substituir, version_file_path, expected_version_hash_});
  }
  if (entries_.size() > journal_entry_capacity) return failure_reason::journal;
  // A folder on the way that a user may change could be turned into a link between the swap's
  // check for links and its move.
  if (!machine_.plan_folders_protected(entries_)) return failure_reason::no_access;
  const swap_engine_ops engine = machine_.swap_engine(entries_);
  if (!record_prepared(engine.ops)) return failure_reason::journal;
  return ok;
}

// Waits in two rounds that share one time budget: first for the processes named by the intent and
// the instance records, then for those found by looking at the installation.
bool applier_run::wait_for_application() {
  machine_.watch_process(intent_.pid_jvm);
  // A zero pid means there is no such process to wait for.
  if (intent_.pid_x86 != 0) machine_.watch_process(intent_.pid_x86);
  const std::u16string records = installation::instances_folder_for(resultado_);
  if (!records.empty()) {
    std::size_t counted = 0;
    for (const std::u16string& name : machine_.folder_names(records, instance_names_read)) {
      // Names that are not instance records neither count towards the limit nor are watched; a
      // record without a readable pid counts but adds nothing to watch.
      if (!installation::instance_record_number(name)) continue;
      if (std::optional<std::uint32_t> pid = installation::instance_record_pid(name)) machine_.watch_process(*pid);
      if (++counted == installation::max_instance_records) break;
    }
  }
  tick_clock& clock = machine_.clock();
  const std::uint64_t start = clock.now_ms();
  if (!machine_.wait_watched(process_wait_ms)) return false;
  // Looked for only after the known processes have ended, so that this round concerns what is
  // still running.
  machine_.watch_install_processes();
  const std::uint64_t spent = clock.now_ms() - start;
  // Compared before subtracting, as the difference would wrap when the first round overran. If
  // that round used a third of the budget, two thirds are left; with nothing left the second wait
  // gets 0.
  const std::uint32_t left = spent >= process_wait_ms ? 0 : static_cast<std::uint32_t>(process_wait_ms - spent);
  return machine_.wait_watched(left);
}

std::uint32_t applier_run::swap_and_order() {
  const swap_engine_ops engine = machine_.swap_engine(entries_);
  const swap_report swapped = swap_files(engine.ops, entries_);
  switch (swapped.outcome) {
    case swap_outcome::applied: break;
    case swap_outcome::not_committed:
      return stop_before_swap(event_kind::undone, static_cast<std::uint64_t>(swapped.failure_class), exit_update_undone);
    case swap_outcome::undone:
      system_.release_update_lock(true);
      send(event_kind::undone, static_cast<std::uint64_t>(swapped.failure_class));
      return finish(exit_update_undone);
    case swap_outcome::not_undone:
    case swap_outcome::not_recorded:
      system_.release_update_lock(false);
      return finish(exit_update_not_undone);
  }
  send(event_kind::applied);

  const event_kind order = receive_order(machine_.channel(), machine_.clock(), phase_);
  switch (order) {
    case event_kind::commit:
      if (carry_out_order(engine.ops, entries_, apply_ending::commit, engine.discard_old) ==
          order_outcome::committed) {
        system_.release_update_lock(true);
        send(event_kind::committed);
      } else {
        system_.release_update_lock(false);
        send(event_kind::kept);
      }
      return finish(exit_ok);
    case event_kind::undo:
      switch (carry_out_order(engine.ops, entries_, apply_ending::undo, engine.discard_old)) {
        case order_outcome::reverted:
          system_.release_update_lock(true);
          send(event_kind::reverted);
          return finish(exit_update_undone);
        case order_outcome::reversal_not_started:
          system_.release_update_lock(false);
          fail(failure_reason::journal);
          return finish(exit_update_not_undone);
        default:
          system_.release_update_lock(false);
          fail(failure_reason::reversal);
          return finish(exit_update_not_undone);
      }
    default:
      system_.release_update_lock(false);
      send(event_kind::kept);
      return finish(exit_ok);
  }
}

}  // namespace

// Each call makes its own run object, so no state passes from one update to the next except
// through `system` and `machine`.
std::uint32_t run_applier(updater_system& system, applier_system& machine, const intent& intent) {
  applier_run run(system, machine, intent);
  return run.run();
}

}  // namespace vortaline::updater
