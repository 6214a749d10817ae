#pragma once
// A simulated install folder for the swap engine: the three places (install folder, novo, old)
// as maps from path to content, and a journal kept as its encoded text. Every operation of the
// swap_ops table counts as one step; a test can stop the run after any step (nothing more
// reaches the "disk", as in a power cut) or make one step fail with a chosen Windows error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "updater/journal.h"
#include "updater/swap_engine.h"

namespace vortaline::updater {

// States and operations print by their numbers in failure messages.
inline std::ostream& operator<<(std::ostream& out, journal_state state) { return out << static_cast<int>(state); }
inline std::ostream& operator<<(std::ostream& out, journal_operation operation) {
  return out << static_cast<int>(operation);
}
inline std::ostream& operator<<(std::ostream& out, presence answer) { return out << static_cast<int>(answer); }
inline std::ostream& operator<<(std::ostream& out, undo_result result) { return out << static_cast<int>(result); }
inline std::ostream& operator<<(std::ostream& out, recovery_result result) { return out << static_cast<int>(result); }
inline std::ostream& operator<<(std::ostream& out, io_error_class failure) { return out << static_cast<int>(failure); }

}  // namespace vortaline::updater

namespace vortaline::updater::testing {

// Path -> content; looked up by string_view without building strings.
using file_map = std::map<std::string, std::string, std::less<>>;

// One update: its entries and the contents of the old and the new installation.
struct update_plan {
  std::vector<std::string> paths;   // storage the entries point into
  std::vector<std::string> hashes;
  std::vector<journal_entry> entries;
  file_map old_tree;  // install folder before the update
  file_map new_tree;  // install folder after it
  std::string encoded[6];  // the journal text in each state, made once
  std::string in_the_way;  // storage of the entry put_file_in_the_way adds
};

// A fake digest of a content: 64 lowercase hex digits, different for different contents.
inline std::string digest_of(const std::string& content);

// An update of `count` entries whose operations follow `ops` cyclically (0 substituir,
// 1 adicionar, 2 remover, 3 remover of a file the installation lacks), plus files the update
// leaves alone. Each added file lies `added_depth` folders deeper than the others ("app/lib1/p1/p2/f1.bin").
inline std::unique_ptr<update_plan> make_plan(std::size_t count, const std::vector<int>& ops, std::size_t added_depth = 0);

enum class step_kind { exists, hash, move, remove, journal, clear, discard, room, folders };

// Puts a file of the old installation where a folder of an added file will be (the path of its
// first folder below the program folder, as "app/lib1"), and the entry the applier journals for
// it: a removal, before the other entries. The plan must add a file below that folder and hold
// no other file there.
inline void put_file_in_the_way(update_plan& plan);

class simulated_install {
 public:
  inline explicit simulated_install(const update_plan& plan);  // old tree installed, novo staged, no journal

  inline swap_ops ops();

  // Stops the run after `steps` more steps (0: no stop).
  void stop_after(long steps) { stop_at_ = steps ? done_ + steps : 0; }
  // Makes the `step`-th step from now fail with `error` (0: no fault); with `count`, that step and
  // the count - 1 after it, as a file another program holds for a while.
  void fail_step(long step, std::uint32_t error, long count = 1) {
    fail_at_ = step ? done_ + step : 0, fail_error_ = error, fail_count_ = count;
  }
  bool stopped() const { return dead_; }
  void revive() { dead_ = false, stop_at_ = 0, fail_at_ = 0; }
  long steps_done() const { return done_; }
  step_kind faulted_kind() const { return faulted_kind_; }
  bool fault_happened() const { return fault_happened_; }

  // The journal state on "disk" (updater::journal_state::none without one), and each transition it went through.
  inline updater::journal_state journal_state() const;
  const std::vector<std::pair<updater::journal_state, updater::journal_state>>& transitions() const { return transitions_; }
  const std::string& journal_text() const { return journal_text_; }
  // Puts other bytes in the journal's place, as a damaged disk would.
  void replace_journal_text(std::string text) { journal_text_ = std::move(text), has_journal_ = true; }
  bool has_journal() const { return has_journal_; }

  const file_map& files(place where) const { return files_[static_cast<int>(where)]; }
  file_map& files(place where) { return files_[static_cast<int>(where)]; }
  bool discard_started() const { return discard_started_; }
  // The folders of a place (those of its files, and those made for them since).
  const std::set<std::string, std::less<>>& folders(place where) const { return folders_[static_cast<int>(where)]; }

  // A disk with `bytes` free (negative, the default: no limit). What the update makes costs room:
  // each journal write its whole text before it replaces the old one, each folder it makes
  // folder_bytes, the reserve its size; a write that finds too little fails with ERROR_DISK_FULL.
  static constexpr long folder_bytes = 64;
  void set_free_bytes(long bytes) { free_ = bytes; }
  long free_bytes() const { return free_; }
  // Without make_room in the table, as the swap ran before it made its room.
  void without_room() { with_room_ = false; }

  // commit_swap's discarding of old, one file per step.
  static inline bool discard_old(void* context);

 private:
  inline bool step(step_kind kind);
  // Takes `bytes` of the free room, or fails with ERROR_DISK_FULL.
  inline bool take_room(long bytes);
  // Makes the missing folders of `path` in `where`; a file in the place of one fails with
  // ERROR_PATH_NOT_FOUND, as the move through it would.
  inline bool make_folders(place where, std::string_view path);
  // Whether something lies below `folder` in `where`.
  inline bool holds_anything(place where, std::string_view folder) const;
  static simulated_install& of(void* context) { return *static_cast<simulated_install*>(context); }

  const update_plan* plan_;
  file_map files_[3];
  bool has_journal_ = false;
  std::string journal_text_;
  std::vector<std::pair<updater::journal_state, updater::journal_state>> transitions_;
  long done_ = 0;
  long stop_at_ = 0;
  long fail_at_ = 0;
  long fail_count_ = 1;
  std::uint32_t fail_error_ = 0;
  std::uint32_t last_error_ = 0;
  bool dead_ = false;
  bool fault_happened_ = false;
  step_kind faulted_kind_ = step_kind::exists;
  bool discard_started_ = false;
  long free_ = -1;
  long reserve_ = 0;
  bool with_room_ = true;
  std::set<std::string, std::less<>> folders_[3];
};

// The journal's life: every transition a run may make.
inline bool allowed_transition(journal_state from, journal_state to) {
  using enum journal_state;
  static const std::set<std::pair<journal_state, journal_state>> allowed = {
      {none, preparado},         {preparado, comprometido}, {preparado, none},
      {comprometido, aplicado},  {comprometido, revertendo}, {revertendo, revertido},
      {revertendo, none},        {revertido, none},          {aplicado, concluido},
      {concluido, none},         {aplicado, revertendo}};
  return allowed.count({from, to}) == 1;
}

struct expectation {
  bool new_version;
  journal_state state;  // after recovery
  recovery_result result;
};

// A folder of the install folder that neither the old version nor (with `new_version`) the new
// one has, or empty: an undo leaves no folder made for an added file (a removed file's folder may
// stay after a commit).
inline std::string folder_left_behind(const simulated_install& disk, const update_plan& plan, bool new_version) {
  std::set<std::string, std::less<>> known;
  for (const file_map* tree : {&plan.old_tree, new_version ? &plan.new_tree : &plan.old_tree}) {
    for (const auto& [path, content] : *tree) {
      for (std::size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1)) known.insert(path.substr(0, at));
    }
  }
  for (const std::string& folder : disk.folders(place::install)) {
    if (known.count(folder) == 0) return folder;
  }
  return {};
}

inline ::testing::AssertionResult coherent(const simulated_install& disk, const update_plan& plan, const expectation& want,
                                    journal_state state_reported) {
  const auto& install = disk.files(place::install);
  const auto& tree = want.new_version ? plan.new_tree : plan.old_tree;
  if (install != tree) {
    return ::testing::AssertionFailure() << "install folder is not exactly the " << (want.new_version ? "new" : "old")
                                         << " version (" << install.size() << " files)";
  }
  if (disk.journal_state() != want.state || state_reported != want.state) {
    return ::testing::AssertionFailure() << "journal state " << disk.journal_state() << ", reported " << state_reported
                                         << ", expected " << want.state;
  }
  // Until a commit discards them, the replaced files wait in old with their content.
  if (want.new_version && disk.journal_state() == updater::journal_state::aplicado && !disk.discard_started()) {
    for (const journal_entry& e : plan.entries) {
      if (e.operation == journal_operation::adicionar || !plan.old_tree.count(std::string(e.path))) continue;
      auto it = disk.files(place::old).find(std::string(e.path));
      if (it == disk.files(place::old).end() || it->second != plan.old_tree.at(std::string(e.path))) {
        return ::testing::AssertionFailure() << "replaced file lost: " << e.path;
      }
    }
  }
  if (const std::string left = folder_left_behind(disk, plan, want.new_version); !left.empty()) {
    return ::testing::AssertionFailure() << "folder left behind: " << left;
  }
  for (auto [from, to] : disk.transitions()) {
    if (!allowed_transition(from, to)) {
      return ::testing::AssertionFailure() << "journal went from " << from << " to " << to;
    }
  }
  return ::testing::AssertionSuccess();
}

// Replays the journal on the simulated disk as recovery does: parse it whole, then resume.
inline recovery_outcome recover(simulated_install& install);


// ---- implementation -----------------------------------------------------------------------

inline std::string digest_of(const std::string& content) {
  // FNV-1a, widened to 64 hex digits by four differently seeded rounds.
  std::string out;
  for (std::uint64_t seed = 0; seed < 4; ++seed) {
    std::uint64_t h = 1469598103934665603ull ^ (seed * 0x9E3779B97F4A7C15ull);
    for (unsigned char c : content) h = (h ^ c) * 1099511628211ull;
    static constexpr char digits[] = "0123456789abcdef";
    for (int k = 15; k >= 0; --k) out += digits[(h >> (k * 4)) & 0xF];
  }
  return out;
}

inline std::unique_ptr<update_plan> make_plan(std::size_t count, const std::vector<int>& ops, std::size_t added_depth) {
  auto plan = std::make_unique<update_plan>();
  plan->paths.reserve(count);
  plan->hashes.reserve(count);
  // Files the update does not name stay as they are.
  plan->old_tree["app/Vortaline.args"] = "untouched args";
  plan->old_tree["drivers/leia.txt"] = "untouched readme";
  for (std::size_t k = 0; k < count; ++k) {
    const bool absent = ops[k % ops.size()] == 3;  // a removal of a file the installation lacks
    auto op = absent ? journal_operation::remover : static_cast<journal_operation>(ops[k % ops.size()]);
    std::string path = (k % 4 == 3 ? "drivers/d" : "app/lib") + std::to_string(k % 3) + "/";
    for (std::size_t level = 1; op == journal_operation::adicionar && !absent && level <= added_depth; ++level) {
      path += "p" + std::to_string(level) + "/";
    }
    path += "f" + std::to_string(k) + ".bin";
    plan->paths.push_back(path);
    std::string old_content = "old " + path;
    std::string new_content = "new " + path;
    plan->hashes.push_back(op == journal_operation::remover ? std::string() : digest_of(new_content));
    if (op != journal_operation::adicionar && !absent) plan->old_tree[path] = old_content;
    if (op != journal_operation::remover) plan->new_tree[path] = new_content;
  }
  for (const auto& [path, content] : plan->old_tree) {
    if (path.rfind("app/Vortaline", 0) == 0 || path.rfind("drivers/leia", 0) == 0) plan->new_tree[path] = content;
  }
  for (std::size_t k = 0; k < count; ++k) {
    const int op = ops[k % ops.size()];
    plan->entries.push_back({op == 3 ? journal_operation::remover : static_cast<journal_operation>(op), plan->paths[k],
                             plan->hashes[k]});
  }
  std::vector<char> buffer(journal_encoding_capacity(plan->entries));
  for (int state = 0; state < 6; ++state) {
    std::size_t length = encode_journal(static_cast<journal_state>(state), plan->entries, buffer.data(), buffer.size());
    plan->encoded[state].assign(buffer.data(), length);
  }
  return plan;
}

inline simulated_install::simulated_install(const update_plan& plan) : plan_(&plan) {
  files(place::install) = plan.old_tree;
  for (const journal_entry& e : plan.entries) {
    if (e.operation != journal_operation::remover) files(place::novo)[std::string(e.path)] = plan.new_tree.at(std::string(e.path));
  }
  for (place p : {place::install, place::novo}) {
    for (const auto& [path, content] : files(p)) {
      for (std::size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1)) {
        folders_[static_cast<int>(p)].insert(path.substr(0, at));
      }
    }
  }
}

inline bool simulated_install::take_room(long bytes) {
  if (free_ < 0) return true;
  if (free_ < bytes) {
    last_error_ = 112;  // ERROR_DISK_FULL
    return false;
  }
  free_ -= bytes;
  return true;
}

inline bool simulated_install::make_folders(place where, std::string_view path) {
  auto& made = folders_[static_cast<int>(where)];
  for (std::size_t at = path.find('/'); at != std::string_view::npos; at = path.find('/', at + 1)) {
    if (made.find(path.substr(0, at)) != made.end()) continue;
    if (files(where).find(path.substr(0, at)) != files(where).end()) {
      last_error_ = 3;  // ERROR_PATH_NOT_FOUND
      return false;
    }
    if (!take_room(folder_bytes)) return false;
    made.insert(std::string(path.substr(0, at)));
  }
  return true;
}

inline bool simulated_install::holds_anything(place where, std::string_view folder) const {
  const std::string prefix = std::string(folder) + "/";
  auto starts = [&](const std::string& path) { return path.compare(0, prefix.size(), prefix) == 0; };
  auto file = files(where).lower_bound(prefix);
  auto sub = folders_[static_cast<int>(where)].lower_bound(prefix);
  return (file != files(where).end() && starts(file->first)) ||
         (sub != folders_[static_cast<int>(where)].end() && starts(*sub));
}

inline journal_state simulated_install::journal_state() const {
  if (!has_journal_) return updater::journal_state::none;
  return parse_state_line(journal_text_.data(), journal_text_.size());
}

inline bool simulated_install::step(step_kind kind) {
  if (dead_) {
    last_error_ = 21;  // ERROR_NOT_READY: the machine is gone
    return false;
  }
  ++done_;
  if (fail_at_ != 0 && done_ >= fail_at_ && done_ < fail_at_ + fail_count_) {
    last_error_ = fail_error_;
    fault_happened_ = true;
    faulted_kind_ = kind;
    if (done_ == stop_at_) dead_ = true;
    return false;
  }
  return true;
}

inline bool simulated_install::discard_old(void* context) {
  simulated_install& self = of(context);
  self.discard_started_ = true;
  auto& old = self.files(place::old);
  while (!old.empty()) {
    bool go = self.step(step_kind::discard);
    if (!go) return false;
    old.erase(old.begin());
    if (self.done_ == self.stop_at_) self.dead_ = true;
  }
  return true;
}

inline swap_ops simulated_install::ops() {
  swap_ops t;
  t.context = this;
  // After every step that changed something, the stop (if it is due) takes effect.
  t.exists = [](void* c, place where, std::string_view path) -> presence {
    simulated_install& self = of(c);
    if (!self.step(step_kind::exists)) return presence::unknown;
    presence found = self.files(where).find(path) != self.files(where).end() ? presence::yes : presence::no;
    if (self.done_ == self.stop_at_) self.dead_ = true;
    return found;
  };
  // A failed step is a staged copy that could not be opened or read, as when another program
  // holds it; it has no hash.
  t.staged_hash_matches = [](void* c, std::string_view path, std::string_view hash) -> staged_hash {
    simulated_install& self = of(c);
    if (!self.step(step_kind::hash)) return staged_hash::unreadable;
    auto it = self.files(place::novo).find(path);
    staged_hash answer = staged_hash::unreadable;
    if (it == self.files(place::novo).end()) {
      self.last_error_ = 2;  // ERROR_FILE_NOT_FOUND
    } else {
      answer = digest_of(it->second) == hash ? staged_hash::matches : staged_hash::differs;
    }
    if (self.done_ == self.stop_at_) self.dead_ = true;
    return answer;
  };
  t.move = [](void* c, place from, place to, std::string_view path, bool replace) -> bool {
    simulated_install& self = of(c);
    if (!self.step(step_kind::move)) return false;
    auto& source = self.files(from);
    auto& target = self.files(to);
    auto from_it = source.find(path);
    auto to_it = target.find(path);
    bool ok = false;
    if (from_it == source.end()) {
      self.last_error_ = 2;  // ERROR_FILE_NOT_FOUND
    } else if (to_it != target.end() && !replace) {
      self.last_error_ = 183;  // ERROR_ALREADY_EXISTS
    } else if (self.folders_[static_cast<int>(to)].count(path) != 0) {
      self.last_error_ = 5;  // ERROR_ACCESS_DENIED: a folder stands at the target
    } else if (self.make_folders(to, path)) {
      if (to_it != target.end()) target.erase(to_it);
      target.insert(source.extract(from_it));
      ok = true;
    }
    if (self.done_ == self.stop_at_) self.dead_ = true;
    return ok;
  };
  t.delete_file = [](void* c, std::string_view path) -> bool {
    simulated_install& self = of(c);
    if (!self.step(step_kind::remove)) return false;
    auto it = self.files(place::install).find(path);
    bool ok = it != self.files(place::install).end();
    if (ok) self.files(place::install).erase(it);
    if (!ok) self.last_error_ = 2;
    if (self.done_ == self.stop_at_) self.dead_ = true;
    return ok;
  };
  t.classify_last_error = [](void* c) -> io_error_class { return classify_io_error(of(c).last_error_); };
  t.last_error = [](void* c) -> std::uint32_t { return of(c).last_error_; };
  t.set_journal_state = [](void* c, updater::journal_state state) -> bool {
    simulated_install& self = of(c);
    if (!self.step(step_kind::journal)) return false;
    if (!is_written_state(state) || self.plan_->encoded[static_cast<int>(state)].empty()) return false;
    // The new text is written whole beside the old one, which the replace then frees; a full
    // disk gives a write after COMPROMETIDO the reserve's room.
    const long written = static_cast<long>(self.plan_->encoded[static_cast<int>(state)].size());
    if (self.free_ >= 0 && self.free_ < written && releases_reserve(state)) self.free_ += self.reserve_, self.reserve_ = 0;
    if (!self.take_room(written)) {
      if (self.done_ == self.stop_at_) self.dead_ = true;
      return false;
    }
    if (self.free_ >= 0 && self.has_journal_) self.free_ += static_cast<long>(self.journal_text_.size());
    self.transitions_.push_back({self.journal_state(), state});
    self.journal_text_ = self.plan_->encoded[static_cast<int>(state)];  // the rewrite is atomic
    self.has_journal_ = true;
    if (self.done_ == self.stop_at_) self.dead_ = true;
    return true;
  };
  t.clear_work_folder = [](void* c) -> bool {
    // The journal goes first, then the staged and the replaced files, one per step.
    simulated_install& self = of(c);
    if (!self.step(step_kind::clear)) return false;
    if (self.has_journal_) self.transitions_.push_back({self.journal_state(), updater::journal_state::none});
    if (self.free_ >= 0) self.free_ += static_cast<long>(self.journal_text_.size()) + self.reserve_;
    self.reserve_ = 0;
    self.has_journal_ = false;
    self.journal_text_.clear();
    if (self.done_ == self.stop_at_) self.dead_ = true;
    for (place p : {place::novo, place::old}) {
      auto& map = self.files(p);
      while (!map.empty()) {
        if (!self.step(step_kind::clear)) return false;
        map.erase(map.begin());
        if (self.done_ == self.stop_at_) self.dead_ = true;
      }
    }
    auto& old_folders = self.folders_[static_cast<int>(place::old)];
    if (self.free_ >= 0) self.free_ += folder_bytes * static_cast<long>(old_folders.size());
    old_folders.clear();
    return true;
  };
  if (!with_room_) return t;
  // The folders of old the replaced files go to, then the reserve: as many bytes as the largest journal.
  t.make_room = [](void* c) -> bool {
    simulated_install& self = of(c);
    if (!self.step(step_kind::room)) return false;
    bool ok = true;
    for (const journal_entry& e : self.plan_->entries) {
      if (e.operation != journal_operation::adicionar && !self.make_folders(place::old, e.path)) ok = false;
      if (!ok) break;
    }
    for (std::string_view folder : added_folders(self.plan_->entries, false)) {
      if (ok && !self.make_folders(place::install, std::string(folder) + "/")) ok = false;
    }
    long largest = 0;
    for (const std::string& text : self.plan_->encoded) largest = std::max(largest, static_cast<long>(text.size()));
    if (ok && self.reserve_ < largest && self.take_room(largest - self.reserve_)) self.reserve_ = largest;
    else if (ok && self.reserve_ < largest) ok = false;
    if (self.done_ == self.stop_at_) self.dead_ = true;
    return ok;
  };
  // The added files' folders that hold nothing, the deepest first, in one step.
  t.remove_added_folders = [](void* c) -> bool {
    simulated_install& self = of(c);
    if (!self.step(step_kind::folders)) return false;
    const std::vector<std::string_view> made = added_folders(self.plan_->entries, true);
    auto& install_folders = self.folders_[static_cast<int>(place::install)];
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
      auto found = install_folders.find(*it);
      if (found == install_folders.end() || self.holds_anything(place::install, *it)) continue;
      install_folders.erase(found);
      if (self.free_ >= 0) self.free_ += folder_bytes;
    }
    if (self.done_ == self.stop_at_) self.dead_ = true;
    return true;
  };
  return t;
}

inline void put_file_in_the_way(update_plan& plan) {
  auto only_added_below = [&](const std::string& folder) {
    const std::string prefix = folder + "/";
    for (const auto& [path, content] : plan.old_tree) {
      if (path.rfind(prefix, 0) == 0) return false;
    }
    for (const journal_entry& e : plan.entries) {
      if (e.operation != journal_operation::adicionar && e.path.substr(0, prefix.size()) == prefix) return false;
    }
    return true;
  };
  for (const journal_entry& e : plan.entries) {
    if (e.operation != journal_operation::adicionar) continue;
    const std::size_t second = e.path.find('/', e.path.find('/') + 1);
    if (second == std::string_view::npos || !only_added_below(std::string(e.path.substr(0, second)))) continue;
    plan.in_the_way = std::string(e.path.substr(0, second));
    break;
  }
  EXPECT_FALSE(plan.in_the_way.empty()) << "the plan adds no file in a folder of its own";
  plan.old_tree[plan.in_the_way] = "a file where a folder will be";
  plan.entries.insert(plan.entries.begin(), {journal_operation::remover, plan.in_the_way, {}});
  std::vector<char> buffer(journal_encoding_capacity(plan.entries));
  for (int state = 0; state < 6; ++state) {
    std::size_t length = encode_journal(static_cast<journal_state>(state), plan.entries, buffer.data(), buffer.size());
    plan.encoded[state].assign(buffer.data(), length);
  }
}

inline recovery_outcome recover(simulated_install& install) {
  if (!install.has_journal()) return resume_from_journal(install.ops(), {}, updater::journal_state::none);
  std::string text = install.journal_text();
  journal_state state = updater::journal_state::unreadable;
  std::vector<journal_entry> entries;
  if (!parse_journal(text, journal_entry_capacity, state, entries)) return {recovery_result::unreadable, updater::journal_state::unreadable};
  return resume_from_journal(install.ops(), entries, state);
}

}  // namespace vortaline::updater::testing
