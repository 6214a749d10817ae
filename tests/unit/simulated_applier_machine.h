#pragma once
// A simulated machine for the applier's sequence: the installation, the work folder's novo and
// old, the staged update, the processes and instance records, and the channel, as simple maps and
// a scripted connection on a fake clock, with every answer the real machine can give settable.
// The stand-in updater gives the lock and the earlier journal's recovery.
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/hex.h"
#include "common/sha256.h"
#include "scripted_connection.h"
#include "updater/applier.h"
#include "updater/signature.h"

namespace vortaline::updater::applier_testing {

using files = std::map<std::string, std::string, std::less<>>;

inline std::string hash_of(std::string_view bytes) { return hex_lower(sha256(bytes)); }

inline constexpr std::int64_t test_now = 1770000000;  // between the manifest's issue and expiry
inline const std::string installed_version = "VORTALINE-VERSAO 1\nversao 10.1.0\nbuildid 1000\nbase base-a\n";
inline const std::string expected_version = "VORTALINE-VERSAO 1\nversao 10.2.0\nbuildid 1234\nbase base-a\n";

// A staged update: the new files and the manifest that lists them.
struct staged_update {
  files content;  // manifest path -> staged bytes
  std::string header_extra;  // replaces the default header when not empty
  std::string key_id = std::string(signing_key_id());
  std::string versao = "10.2.0";
  std::vector<std::string> order;  // manifest order; listed sizes and hashes come from `listed`
  files listed;                    // what the manifest says each file holds
  std::vector<std::string> removed;  // "remover" lines, after the files

  std::string manifest() const {
    std::string text =
        "VORTALINE-ATUALIZACAO-WINDOWS 1\nplataforma windows-x64\nversao " + versao +
        "\nbuildid 1234\nbase_compat base-a,base-b\nemitido_em 2026-01-10T00:00:00Z\nvalidade "
        "2026-03-01T00:00:00Z\nkey_id " +
        key_id + "\n";
    for (const std::string& path : order) {
      const std::string& bytes = listed.at(path);
      text += hash_of(bytes) + " " + std::to_string(bytes.size()) + " " + path + "\n";
    }
    for (const std::string& path : removed) text += "remover " + path + "\n";
    return text;
  }
};

inline staged_update typical_update() {
  staged_update u;
  u.order = {"app/Vortaline.jar", "app/lib/novo.jar", "drivers/x64/leitor.sys"};
  u.content = {{"app/Vortaline.jar", "jar novo"}, {"app/lib/novo.jar", "biblioteca"}, {"drivers/x64/leitor.sys", ""}};
  u.listed = u.content;
  return u;
}

inline files typical_install() {
  return {{"app/Vortaline.jar", "jar antigo"},
          {"app/Vortaline.args", "-Xmx512m\r\n"},
          {"app/VERSAO.txt", installed_version},
          {"drivers/x64/leitor.sys", "driver antigo"}};
}

// A process of the simulated machine.
struct process {
  std::uint32_t pid;
  bool runs_javaw;      // the installation's javaw.exe
  bool in_program_folder;
  std::uint64_t ends_at;  // on the fake clock
};

class stand_in_updater final : public updater_system {
 public:
  bool allowed = true;
  lock_result lock = lock_result::taken;
  recovery_outcome earlier{};
  int takes = 0;
  std::vector<bool> releases;  // remove_folder of each release

  bool update_location_allowed() override { return allowed; }
  lock_result take_update_lock() override {
    ++takes;
    return lock;
  }
  void release_update_lock(bool remove_folder) override { releases.push_back(remove_folder); }
  journal_state read_journal_state() override { return earlier.state; }
  recovery_outcome recover_journal() override { return earlier; }
};

class simulated_machine final : public applier_system {
 public:
  explicit simulated_machine(std::string incoming = {}) : connection(clock_, std::move(incoming)) {}

  fake_clock clock_{5000};
  scripted_connection connection;
  bool closed = false;
  std::int64_t now = test_now;

  // The machine's state.
  files install = typical_install();
  std::set<std::string> install_folders;  // paths in the installation that are folders
  std::set<std::string> unanswered;       // paths whose attributes cannot be read
  files novo, old;
  files staged;
  bool staging_resolves = true;
  bool signature_ok = true;
  std::optional<std::string> signature_file;  // staged instead of a signature over the manifest
  bool signature_missing = false;
  bool version_readable = true;
  bool clear_fails = false;
  bool pending_commit_fails = false;
  int pending_commits = 0;
  copy_result copy_answer = copy_result::copied;  // a forced copy failure
  std::optional<journal_state> journal;
  std::vector<journal_state> journal_writes;
  std::set<journal_state> unwritable;
  std::uint32_t journal_write_error = 112;  // what a write of an unwritable state fails with (ERROR_DISK_FULL)
  std::string failing_move;  // the path whose move into the installation fails
  std::uint32_t failing_move_error = 32;  // with this Windows error (a sharing violation)
  bool fail_restore = false; // moves back from old fail too
  bool discard_fails = false;
  deletable deletable_answer = deletable::all;
  bool plan_folder_open = false;        // a folder on the plan's paths that a user may change
  std::size_t plan_folders_asked = 0;   // entries the folder check was given

  // Windows without long-path support: the install folder's length, and every path the machine
  // was asked to open, create or move that such a Windows refuses (a file past 259 units, a
  // folder made on the way past 247), as "<place>:<path>". Such a request fails as there (error
  // 206, the file name too long).
  std::size_t install_folder_length = 26;  // "C:\Program Files\Vortaline"
  std::vector<std::string> over_limit;

  int held = 0;
  int held_when_ready = -1;

  std::vector<process> processes;
  std::vector<std::uint32_t> watched;
  std::vector<std::uint32_t> asked;  // every pid given to watch_process
  std::map<std::u16string, std::vector<std::u16string>> folders;
  std::vector<std::uint64_t> waits;  // each wait's limit

  tick_clock& clock() override { return clock_; }
  std::int64_t now_seconds() override { return now; }
  line_connection& channel() override {
    if (journal_writes.size() == 1 && held_when_ready < 0) held_when_ready = held;
    return connection;
  }
  void close_channel() override { closed = true; }

  bool clear_work_folder() override {
    if (clear_fails) return false;
    novo.clear();
    old.clear();
    journal.reset();
    return true;
  }
  bool finish_pending_commit() override {
    ++pending_commits;
    if (pending_commit_fails) return false;
    old.clear();
    return clear_work_folder();
  }

  bool settle_staging_folder(std::u16string_view folder) override {
    staging = std::u16string(folder);
    return staging_resolves;
  }
  std::u16string staging;
  bool read_staged(std::u16string_view name, std::size_t limit, std::vector<char>& bytes) override {
    std::string key(name.begin(), name.end());
    auto it = staged.find(key);
    if (it == staged.end() || it->second.size() > limit) return false;
    bytes.assign(it->second.begin(), it->second.end());
    ++held;
    return true;
  }
  void release_staged() override { held = 0; }
  bool signature_valid(const sha256_digest& digest, std::span<const std::uint8_t> signature) override {
    // The signature stands for the digest it was made over.
    return signature_ok && std::string(signature.begin(), signature.end()) == hex_lower(digest);
  }
  std::size_t install_folder_units() override { return install_folder_length; }
  bool read_installed_version(std::vector<char>& bytes) override {
    auto it = install.find("app/VERSAO.txt");
    if (!version_readable || it == install.end()) return false;
    bytes.assign(it->second.begin(), it->second.end());
    return true;
  }
  copy_result copy_staged(std::span<const manifest_entry> entries) override {
    for (const manifest_entry& e : entries) copy_asked.emplace_back(e.path);
    for (const manifest_entry& e : entries) {
      if (copy_result r = copy_one(e); r != copy_result::copied) return r;
    }
    return copy_result::copied;
  }
  std::vector<std::string> copy_asked;  // the paths handed to the copy pass, in order
  copy_result copy_one(const manifest_entry& e) {
    if (copy_answer != copy_result::copied) return copy_answer;
    if (!within_limit(place::novo, e.path)) return copy_result::copy;
    auto it = staged.find(std::string("files/") + std::string(e.path));
    if (it == staged.end() || it->second.size() != e.size) return copy_result::preparation;
    novo[std::string(e.path)] = it->second;
    return hash_of(it->second) == e.hash ? copy_result::copied : copy_result::hash;
  }
  target_kind installed_kind(std::string_view path) override {
    if (!within_limit(place::install, path)) return target_kind::unknown;
    if (install_folders.count(std::string(path))) return target_kind::folder;
    if (unanswered.count(std::string(path))) return target_kind::unknown;
    if (install.count(std::string(path))) return target_kind::file;
    // A folder is there while a file lies below it.
    const std::string prefix = std::string(path) + "/";
    auto below = install.lower_bound(prefix);
    return below != install.end() && below->first.rfind(prefix, 0) == 0 ? target_kind::folder : target_kind::missing;
  }
  bool write_novo_file(std::string_view path, std::string_view bytes) override {
    if (!within_limit(place::novo, path)) return false;
    if (novo.count(std::string(path))) return false;
    novo[std::string(path)] = std::string(bytes);
    return true;
  }

  void watch_process(std::uint32_t pid) override {
    asked.push_back(pid);
    for (const process& p : processes) {
      if (p.pid == pid && p.runs_javaw && p.ends_at > clock_.now) watched.push_back(pid);
    }
  }
  // As the system lists a folder: the reading stops after `most` names.
  std::vector<std::u16string> folder_names(const std::u16string& folder, std::size_t most) override {
    const std::vector<std::u16string>& all = folders[folder];
    names_read += std::min(most, all.size());
    return {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(most, all.size()))};
  }
  std::size_t names_read = 0;
  void watch_install_processes() override {
    for (const process& p : processes) {
      if (p.in_program_folder && p.ends_at > clock_.now &&
          std::find(watched.begin(), watched.end(), p.pid) == watched.end()) {
        watched.push_back(p.pid);
      }
    }
  }
  bool wait_watched(std::uint32_t ms) override {
    waits.push_back(ms);
    std::uint64_t last = clock_.now;
    for (std::uint32_t pid : watched) {
      for (const process& p : processes) {
        if (p.pid == pid) last = std::max(last, p.ends_at);
      }
    }
    watched.clear();
    if (last > clock_.now + ms) {
      clock_.now += ms;
      return false;
    }
    clock_.now = last;
    return true;
  }
  deletable check_entries_deletable(std::span<const journal_entry>) override { return deletable_answer; }
  bool plan_folders_protected(std::span<const journal_entry> entries) override {
    plan_folders_asked = entries.size();
    return !plan_folder_open;
  }

  swap_engine_ops swap_engine(std::span<const journal_entry> entries) override {
    entries_ = entries;
    swap_ops ops;
    ops.context = this;
    ops.exists = [](void* c, place where, std::string_view path) {
      if (!of(c).within_limit(where, path)) return presence::unknown;
      return of(c).at(where).count(std::string(path)) ? presence::yes : presence::no;
    };
    ops.staged_hash_matches = [](void* c, std::string_view path, std::string_view hash) {
      auto it = of(c).novo.find(path);
      if (it == of(c).novo.end()) return staged_hash::unreadable;
      return hash_of(it->second) == hash ? staged_hash::matches : staged_hash::differs;
    };
    ops.move = [](void* c, place from, place to, std::string_view path, bool replace) {
      simulated_machine& m = of(c);
      if (!m.within_limit(from, path) || !m.within_limit(to, path)) {
        m.last_error = 206;  // ERROR_FILENAME_EXCED_RANGE
        return false;
      }
      if (path == m.failing_move && from == place::novo) {
        m.last_error = m.failing_move_error;
        return false;
      }
      if (m.fail_restore && from == place::old) {
        m.last_error = 32;  // ERROR_SHARING_VIOLATION
        return false;
      }
      auto it = m.at(from).find(path);
      if (it == m.at(from).end() || (!replace && m.at(to).count(std::string(path)))) {
        m.last_error = 2;
        return false;
      }
      m.at(to)[std::string(path)] = it->second;
      m.at(from).erase(it);
      return true;
    };
    ops.delete_file = [](void* c, std::string_view path) {
      return of(c).within_limit(place::install, path) && of(c).install.erase(std::string(path)) == 1;
    };
    ops.classify_last_error = [](void* c) { return classify_io_error(of(c).last_error); };
    ops.set_journal_state = [](void* c, journal_state state) {
      simulated_machine& m = of(c);
      if (m.unwritable.count(state)) {
        m.last_error = m.journal_write_error;
        return false;
      }
      m.journal = state;
      m.journal_writes.push_back(state);
      return true;
    };
    ops.clear_work_folder = [](void* c) { return of(c).clear_work_folder(); };
    return {ops, [](void* c) {
              if (of(c).discard_fails) return false;
              of(c).old.clear();
              return true;
            }};
  }

  // The Windows path of `path` in `where` as the real machine builds it, and whether it and each
  // folder above it inside the install folder stay within the limits; a refusal is recorded.
  bool within_limit(place where, std::string_view path) {
    std::string full = std::string(install_folder_length, 'x');
    if (where != place::install) full += where == place::novo ? "\\.atualizacao\\novo" : "\\.atualizacao\\old";
    const std::size_t tree = full.size();
    full += "\\" + std::string(path);
    std::replace(full.begin(), full.end(), '/', '\\');
    bool fits = full.size() <= 259;
    for (std::size_t at = full.find('\\', tree + 1); at != std::string::npos; at = full.find('\\', at + 1)) {
      fits = fits && at <= 247;  // the folder full[0, at)
    }
    if (!fits) over_limit.push_back((where == place::install ? "install:" : where == place::novo ? "novo:" : "old:") +
                                    std::string(path));
    return fits;
  }

 private:
  static simulated_machine& of(void* c) { return *static_cast<simulated_machine*>(c); }
  files& at(place where) { return where == place::install ? install : (where == place::novo ? novo : old); }
  std::span<const journal_entry> entries_;
  std::uint32_t last_error = 0;
};
}  // namespace vortaline::updater::applier_testing
