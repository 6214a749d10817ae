#pragma once
// A simulated install folder whose disk forgets what was not forced to it, for power cuts.
//
// simulated_install.h treats every completed step as durable. This disk keeps two states: what
// the programs see, and what would be found after a power cut. File content reaches the durable
// state only when the file is flushed. Name changes (creations, renames, deletes, folders made
// and removed) are kept in the order issued; a flush of any file or a write-through rename is a
// barrier that makes every name change before it durable, as the file system's log is written
// up to that point. After a cut the disk holds the durable state, then any prefix of the name
// changes issued since the last barrier, and for every file written since its last flush any of:
// its durable content, nothing, zeros of the new length, or the new content torn at a 512-byte
// sector boundary (or whole).
//
// The swap_ops it offers issue the same primitive calls, in the same order, as the Windows
// operations (swap_fs_win.cpp, work_folder_win.cpp, file_io_win.cpp, apply_copy_win.cpp), with
// the barriers named in `barrier_set`; a run can be stopped after any primitive.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "simulated_install.h"
#include "updater/journal.h"
#include "updater/swap_engine.h"

namespace vortaline::updater::testing {

// The barriers the Windows operations issue (all of them), or fewer to show what each one holds.
struct barrier_set {
  bool flush_staged_copies = true;    // FlushFileBuffers on each copy in novo before PREPARADO is written
  bool flush_journal = true;          // FlushFileBuffers on journal.tmp before it is renamed
  bool journal_write_through = true;  // MOVEFILE_WRITE_THROUGH on the rename of journal.tmp over journal
  bool move_write_through = true;     // MOVEFILE_WRITE_THROUGH on every move of the swap
};

inline constexpr std::size_t sector_size = 512;

class volatile_disk {
 public:
  // The old tree installed, the work folder made and empty, everything durable.
  inline volatile_disk(const update_plan& plan, barrier_set barriers);

  inline swap_ops ops();
  // commit_swap's discarding of old: the old folder's tree deleted, then the folder.
  static inline bool discard_old(void* context);
  // The applier's copy pass: each new file's parent folders, the copy created and written; then
  // every copy flushed (when the barrier set says so).
  inline bool stage_copies();

  // Stops the run after `primitives` more changes (0: never); after the stop every call fails.
  void stop_after(long primitives) { stop_at_ = primitives ? done_ + primitives : 0; }
  bool stopped() const { return dead_; }
  long primitives_done() const { return done_; }

  // The choices a power cut has now: prefixes of the pending name changes times the content
  // variants of each file written since its last flush.
  inline std::uint64_t choice_count() const;
  // The disk found after the cut for choice `choice` (0 <= choice < choice_count()), all durable.
  inline volatile_disk after_cut(std::uint64_t choice) const;

  // What the programs see.
  inline file_map files(place where) const;
  // Whether the install folder holds exactly `tree`.
  inline bool install_is(const file_map& tree) const;
  bool has_journal() const { return now_.files.count(journal_name) == 1; }
  inline std::string journal_text() const;
  // The journal as the launch gate reads it: the state line from at most 64 bytes.
  inline journal_state gate_state() const;

 private:
  static constexpr const char* journal_name = "w/journal";
  static constexpr const char* temporary_name = "w/journal.tmp";

  struct file {
    std::string durable;
    std::string current;
  };
  enum class change_kind { create, rename, remove, make_folder, remove_folder };
  struct change {
    change_kind kind;
    std::string name;
    std::string target;  // rename
    int id = -1;         // create
  };
  struct names {
    std::map<std::string, int, std::less<>> files;
    std::set<std::string, std::less<>> folders;
  };

  volatile_disk(const update_plan& plan, barrier_set barriers, const std::vector<file>& contents, const names& state)
      : plan_(&plan), barriers_(barriers), contents_(contents), now_(state) {}

  static volatile_disk& of(void* context) { return *static_cast<volatile_disk*>(context); }
  static inline std::string name_of(place where, std::string_view path);
  static inline std::string parent_of(std::string_view name);
  static inline void apply(names& n, const change& c);
  static inline std::vector<std::string> variants(const file& f);

  // A primitive: refused once the machine is gone; counted, and the stop takes effect, after it.
  bool alive() {
    if (dead_) last_error_ = 21;  // ERROR_NOT_READY
    return !dead_;
  }
  void done() {
    if (++done_ == stop_at_) dead_ = true;
  }
  inline bool issue(change c);
  inline void barrier();
  inline bool flush(const std::string& name);
  inline bool write(const std::string& name, const std::string& content);
  inline bool make_parent_folders(const std::string& name);
  inline bool rename(const std::string& from, const std::string& to, bool replace, bool write_through);
  inline bool delete_tree(const std::string& folder, std::string_view spared);
  inline bool write_journal(journal_state state);
  inline std::vector<int> unflushed() const;

  const update_plan* plan_;
  barrier_set barriers_;
  std::vector<file> contents_;
  names now_;
  names durable_;
  std::vector<change> pending_;
  long done_ = 0;
  long stop_at_ = 0;
  bool dead_ = false;
  std::uint32_t last_error_ = 0;

};

// Replays the journal as recovery does: the whole journal parsed, then resumed.
inline recovery_outcome recover(volatile_disk& disk) {
  if (!disk.has_journal()) return resume_from_journal(disk.ops(), {}, journal_state::none);
  const std::string text = disk.journal_text();
  journal_state state = journal_state::unreadable;
  std::vector<journal_entry> entries;
  if (!parse_journal(text, journal_entry_capacity, state, entries)) return {recovery_unreadable, journal_state::unreadable};
  return resume_from_journal(disk.ops(), entries, state);
}

// ---- implementation -----------------------------------------------------------------------

inline volatile_disk::volatile_disk(const update_plan& plan, barrier_set barriers) : plan_(&plan), barriers_(barriers) {
  now_.folders = {"i", "w"};
  for (const auto& [path, content] : plan.old_tree) {
    const std::string name = name_of(place::install, path);
    for (std::string folder = parent_of(name); folder != "i"; folder = parent_of(folder)) now_.folders.insert(folder);
    now_.files[name] = static_cast<int>(contents_.size());
    contents_.push_back({content, content});
  }
  durable_ = now_;
}

inline std::string volatile_disk::name_of(place where, std::string_view path) {
  const char* prefix = where == place::install ? "i/" : (where == place::novo ? "w/novo/" : "w/old/");
  return prefix + std::string(path);
}

inline std::string volatile_disk::parent_of(std::string_view name) {
  return std::string(name.substr(0, name.rfind('/')));
}

inline void volatile_disk::apply(names& n, const change& c) {
  switch (c.kind) {
    case change_kind::create: n.files[c.name] = c.id; break;
    case change_kind::rename: {
      const int id = n.files.at(c.name);
      n.files.erase(c.name);
      n.files[c.target] = id;
      break;
    }
    case change_kind::remove: n.files.erase(c.name); break;
    case change_kind::make_folder: n.folders.insert(c.name); break;
    case change_kind::remove_folder: n.folders.erase(c.name); break;
  }
}

inline bool volatile_disk::issue(change c) {
  if (!alive()) return false;
  apply(now_, c);
  pending_.push_back(std::move(c));
  done();
  return true;
}

inline void volatile_disk::barrier() {
  durable_ = now_;
  pending_.clear();
}

inline bool volatile_disk::flush(const std::string& name) {
  if (!alive()) return false;
  file& f = contents_[static_cast<std::size_t>(now_.files.at(name))];
  f.durable = f.current;
  barrier();
  done();
  return true;
}

inline bool volatile_disk::write(const std::string& name, const std::string& content) {
  if (!alive()) return false;
  contents_[static_cast<std::size_t>(now_.files.at(name))].current = content;
  done();
  return true;
}

inline bool volatile_disk::make_parent_folders(const std::string& name) {
  std::vector<std::string> missing;
  for (std::string folder = parent_of(name); !now_.folders.count(folder); folder = parent_of(folder)) {
    missing.push_back(folder);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!issue({change_kind::make_folder, *it, {}, -1})) return false;
  }
  return true;
}

inline bool volatile_disk::rename(const std::string& from, const std::string& to, bool replace, bool write_through) {
  if (!alive()) return false;
  if (!now_.files.count(from)) return last_error_ = 2, false;                     // ERROR_FILE_NOT_FOUND
  if (!now_.folders.count(parent_of(to))) return last_error_ = 3, false;          // ERROR_PATH_NOT_FOUND
  if (now_.files.count(to) && !replace) return last_error_ = 183, false;          // ERROR_ALREADY_EXISTS
  if (!issue({change_kind::rename, from, to, -1})) return false;
  if (write_through) barrier();
  return true;
}

inline bool volatile_disk::delete_tree(const std::string& folder, std::string_view spared) {
  // As the tree walk does: the folder's entries in name order, a subfolder emptied then removed.
  std::map<std::string, bool> children;  // name -> is a folder
  const std::string prefix = folder + "/";
  for (const auto& [name, id] : now_.files) {
    if (name.rfind(prefix, 0) == 0 && name.find('/', prefix.size()) == std::string::npos) children[name] = false;
  }
  for (const std::string& name : now_.folders) {
    if (name.rfind(prefix, 0) == 0 && name.find('/', prefix.size()) == std::string::npos) children[name] = true;
  }
  bool all = true;
  for (const auto& [name, is_folder] : children) {
    if (std::string_view(name).substr(prefix.size()) == spared) continue;
    bool removed = is_folder ? delete_tree(name, {}) && issue({change_kind::remove_folder, name, {}, -1})
                             : issue({change_kind::remove, name, {}, -1});
    if (!removed) all = false;
  }
  return all;
}

inline bool volatile_disk::write_journal(journal_state state) {
  const std::string& text = plan_->encoded[static_cast<int>(state)];
  if (!is_written_state(state) || text.empty()) return false;
  // write_file_atomically: journal.tmp created new (a leftover removed first), written, flushed,
  // closed, then renamed over the journal.
  if (now_.files.count(temporary_name) && !issue({change_kind::remove, temporary_name, {}, -1})) return false;
  if (!alive()) return false;
  contents_.push_back({});
  if (!issue({change_kind::create, temporary_name, {}, static_cast<int>(contents_.size() - 1)})) return false;
  if (!write(temporary_name, text)) return false;
  if (barriers_.flush_journal && !flush(temporary_name)) return false;
  return rename(temporary_name, journal_name, true, barriers_.journal_write_through);
}

inline bool volatile_disk::stage_copies() {
  std::vector<std::string> copies;
  for (const journal_entry& e : plan_->entries) {
    if (e.operation == journal_operation::remover) continue;
    const std::string name = name_of(place::novo, e.path);
    if (!make_parent_folders(name) || !alive()) return false;
    contents_.push_back({});
    if (!issue({change_kind::create, name, {}, static_cast<int>(contents_.size() - 1)})) return false;
    if (!write(name, plan_->new_tree.at(std::string(e.path)))) return false;
    copies.push_back(name);
  }
  if (barriers_.flush_staged_copies) {
    for (const std::string& name : copies) {
      if (!flush(name)) return false;
    }
  }
  return true;
}

inline bool volatile_disk::discard_old(void* context) {
  volatile_disk& self = of(context);
  if (!self.now_.folders.count("w/old")) return true;
  if (!self.delete_tree("w/old", {})) return false;
  self.issue({change_kind::remove_folder, "w/old", {}, -1});  // its result is not looked at
  return true;
}

inline swap_ops volatile_disk::ops() {
  swap_ops t;
  t.context = this;
  t.exists = [](void* c, place where, std::string_view path) -> presence {
    volatile_disk& self = of(c);
    if (!self.alive()) return presence::unknown;
    return self.now_.files.count(name_of(where, path)) ? presence::yes : presence::no;
  };
  t.staged_hash_matches = [](void* c, std::string_view path, std::string_view hash) -> staged_hash {
    volatile_disk& self = of(c);
    if (!self.alive()) return staged_hash::unreadable;
    auto it = self.now_.files.find(name_of(place::novo, path));
    if (it == self.now_.files.end()) {
      self.last_error_ = 2;
      return staged_hash::unreadable;
    }
    return digest_of(self.contents_[static_cast<std::size_t>(it->second)].current) == hash ? staged_hash::matches
                                                                                         : staged_hash::differs;
  };
  t.move = [](void* c, place from, place to, std::string_view path, bool replace) -> bool {
    volatile_disk& self = of(c);
    const std::string target = name_of(to, path);
    return self.make_parent_folders(target) &&
           self.rename(name_of(from, path), target, replace, self.barriers_.move_write_through);
  };
  t.delete_file = [](void* c, std::string_view path) -> bool {
    volatile_disk& self = of(c);
    const std::string name = name_of(place::install, path);
    if (!self.alive()) return false;
    if (!self.now_.files.count(name)) return self.last_error_ = 2, false;
    if (!self.issue({change_kind::remove, name, {}, -1})) return false;
    // The folders made for an added file go once empty, up to the program folder.
    const std::size_t top = std::string_view("i/").size() + path.find('/');
    for (std::string folder = parent_of(name); folder.size() > top; folder = parent_of(folder)) {
      const std::string prefix = folder + "/";
      auto inside = [&](const auto& set) {
        auto it = set.lower_bound(prefix);
        return it != set.end() && std::string_view(*it).substr(0, prefix.size()) == prefix;
      };
      bool has_file = false;
      for (auto it = self.now_.files.lower_bound(prefix); it != self.now_.files.end(); ++it) {
        has_file = it->first.rfind(prefix, 0) == 0;
        break;
      }
      if (has_file || inside(self.now_.folders)) break;
      if (!self.issue({change_kind::remove_folder, folder, {}, -1})) break;
    }
    return true;
  };
  t.classify_last_error = [](void* c) -> int { return classify_io_error(of(c).last_error_); };
  t.set_journal_state = [](void* c, journal_state state) -> bool { return of(c).write_journal(state); };
  t.clear_work_folder = [](void* c) -> bool { return of(c).delete_tree("w", "trava"); };
  return t;
}

inline std::vector<std::string> volatile_disk::variants(const file& f) {
  std::vector<std::string> out{f.durable, std::string(), std::string(f.current.size(), '\0')};
  for (std::size_t cut = sector_size; cut < f.current.size(); cut += sector_size) out.push_back(f.current.substr(0, cut));
  out.push_back(f.current);
  std::vector<std::string> distinct;
  for (std::string& v : out) {
    bool seen = false;
    for (const std::string& d : distinct) seen = seen || d == v;
    if (!seen) distinct.push_back(std::move(v));
  }
  return distinct;
}

inline std::vector<int> volatile_disk::unflushed() const {
  std::vector<int> ids;
  for (std::size_t id = 0; id < contents_.size(); ++id) {
    if (contents_[id].durable != contents_[id].current) ids.push_back(static_cast<int>(id));
  }
  return ids;
}

inline std::uint64_t volatile_disk::choice_count() const {
  std::uint64_t count = pending_.size() + 1;
  for (int id : unflushed()) count *= variants(contents_[static_cast<std::size_t>(id)]).size();
  return count;
}

inline volatile_disk volatile_disk::after_cut(std::uint64_t choice) const {
  volatile_disk cut(*plan_, barriers_, contents_, durable_);
  const std::uint64_t prefixes = pending_.size() + 1;
  const std::size_t kept = static_cast<std::size_t>(choice % prefixes);
  choice /= prefixes;
  for (std::size_t k = 0; k < kept; ++k) apply(cut.now_, pending_[k]);
  for (int id : unflushed()) {
    std::vector<std::string> options = variants(contents_[static_cast<std::size_t>(id)]);
    cut.contents_[static_cast<std::size_t>(id)].current = options[choice % options.size()];
    choice /= options.size();
  }
  for (file& f : cut.contents_) f.durable = f.current;
  cut.durable_ = cut.now_;
  return cut;
}

inline file_map volatile_disk::files(place where) const {
  const std::string prefix = name_of(where, "");
  file_map out;
  for (const auto& [name, id] : now_.files) {
    if (name.rfind(prefix, 0) != 0) continue;
    out.emplace(name.substr(prefix.size()), contents_[static_cast<std::size_t>(id)].current);
  }
  return out;
}

inline bool volatile_disk::install_is(const file_map& tree) const {
  auto at = now_.files.lower_bound("i/");
  for (const auto& [path, content] : tree) {
    if (at == now_.files.end() || at->first.size() != path.size() + 2 || at->first.compare(0, 2, "i/") != 0 ||
        at->first.compare(2, std::string::npos, path) != 0 ||
        contents_[static_cast<std::size_t>(at->second)].current != content) {
      return false;
    }
    ++at;
  }
  return at == now_.files.end() || at->first.compare(0, 2, "i/") != 0;
}

inline std::string volatile_disk::journal_text() const {
  auto it = now_.files.find(journal_name);
  return it == now_.files.end() ? std::string() : contents_[static_cast<std::size_t>(it->second)].current;
}

inline journal_state volatile_disk::gate_state() const {
  if (!has_journal()) return journal_state::none;
  const std::string text = journal_text();
  if (text.empty()) return journal_state::unreadable;
  return parse_state_line(text.data(), std::min<std::size_t>(text.size(), 64));
}

}  // namespace vortaline::updater::testing
