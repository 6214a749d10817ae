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
// the barriers named in `barrier_set`; a run can be stopped after any primitive, or watched after
// each one.
//
// Copies are cheap, as the sweeps make one for every cut state: names and contents are interned
// once per plan in tables the copies share, so a disk's state is a few vectors of numbers.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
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
  // Calls `watcher(disk)` after every primitive, once it has fully taken effect: the disk as a
  // run stopped there would leave it. The watcher outlives the run; copies are not watched.
  template <typename Watcher>
  void watch(Watcher& watcher) {
    watcher_ = &watcher;
    notify_ = [](void* w, const volatile_disk& disk) { (*static_cast<Watcher*>(w))(disk); };
  }
  volatile_disk(const volatile_disk& other)
      : tables_(other.tables_), plan_(other.plan_), barriers_(other.barriers_), contents_(other.contents_),
        now_(other.now_), durable_(other.durable_), pending_(other.pending_), done_(other.done_),
        stop_at_(other.stop_at_), dead_(other.dead_), last_error_(other.last_error_) {}
  volatile_disk& operator=(const volatile_disk&) = delete;

  // The choices a power cut has now: prefixes of the pending name changes times the content
  // variants of each file written since its last flush.
  inline std::uint64_t choice_count() const;
  // The disk found after the cut for choice `choice` (0 <= choice < choice_count()), all durable.
  inline volatile_disk after_cut(std::uint64_t choice) const;

  // What the programs see.
  inline file_map files(place where) const;
  // Whether the install folder holds exactly `tree`.
  inline bool install_is(const file_map& tree) const;
  bool has_journal() const { return file_at(now_, journal_name) >= 0; }
  // The journal's content (empty without one).
  inline const std::string& journal_text() const;
  // The journal as the launch gate reads it: the state line from at most 64 bytes.
  inline journal_state gate_state() const;

 private:
  // Name ids 0..3 are fixed; every other name gets the next id when first used.
  static constexpr int install_name = 0;   // "i"
  static constexpr int work_name = 1;      // "w"
  static constexpr int journal_name = 2;   // "w/journal"
  static constexpr int temporary_name = 3; // "w/journal.tmp"

  // Names and contents by number, shared by a disk and its copies. Deques keep references
  // to the texts valid while more are added.
  struct tables {
    std::map<std::string, int, std::less<>> name_ids;  // in name order
    std::deque<std::string> names;
    std::map<std::string, int, std::less<>> content_ids;
    std::deque<std::string> contents;
    std::vector<std::string> digests;  // per content, made when first asked for
    std::map<std::pair<int, int>, std::vector<int>> variants;  // (durable, current) -> cut variants
    int journal_texts[6] = {-1, -1, -1, -1, -1, -1};
    std::vector<int> install_names;  // the names in the install folder's tree
    // The plan's old and new tree as (name, content) pairs, made when first asked for.
    std::vector<std::pair<int, int>> trees[2];
    bool trees_made[2] = {false, false};
    inline int name(std::string_view text);
    inline int content(std::string_view text);
  };

  struct file {
    int durable = 0;  // content ids; 0 is the empty content
    int current = 0;
  };
  enum class change_kind { create, rename, remove, make_folder, remove_folder };
  struct change {
    change_kind kind;
    int name;
    int target = -1;  // rename
    int id = -1;      // create
  };
  // The names present, by name id: the file each names (-1: none), whether it is a folder.
  struct names {
    std::vector<int> files;
    std::vector<char> folders;
  };

  static int file_at(const names& n, int name) {
    return static_cast<std::size_t>(name) < n.files.size() ? n.files[static_cast<std::size_t>(name)] : -1;
  }
  static bool folder_at(const names& n, int name) {
    return static_cast<std::size_t>(name) < n.folders.size() && n.folders[static_cast<std::size_t>(name)];
  }
  static inline void set_file(names& n, int name, int id);
  static inline void set_folder(names& n, int name, bool present);

  volatile_disk(const volatile_disk& from, int)
      : tables_(from.tables_), plan_(from.plan_), barriers_(from.barriers_), contents_(from.contents_) {}

  static volatile_disk& of(void* context) { return *static_cast<volatile_disk*>(context); }
  static inline std::string name_of(place where, std::string_view path);
  static inline std::string parent_of(std::string_view name);
  int id_of(std::string_view name) const { return tables_->name(name); }
  int id_of(place where, std::string_view path) const { return tables_->name(name_of(where, path)); }
  const std::string& text_of(int content) const { return tables_->contents[static_cast<std::size_t>(content)]; }
  static inline void apply(names& n, const change& c);
  inline const std::vector<int>& variants(const file& f) const;
  // The names in `prefix`'s range of the name table (in name order) that this disk holds now.
  template <typename Visit>
  void each_name_under(std::string_view prefix, Visit&& visit) const;

  // A primitive: refused once the machine is gone; counted, and the stop takes effect, after it.
  bool alive() {
    if (dead_) last_error_ = 21;  // ERROR_NOT_READY
    return !dead_;
  }
  void done() {
    if (++done_ == stop_at_) dead_ = true;
    if (notify_) notify_(watcher_, *this);
  }
  inline bool issue(change c);
  inline void barrier();
  inline bool flush(int name);
  inline bool write(int name, int content);
  inline bool make_parent_folders(const std::string& name);
  inline bool rename(int from, int to, bool replace, bool write_through);
  inline bool delete_tree(int folder, std::string_view spared);
  inline bool write_journal(journal_state state);
  inline std::vector<int> unflushed() const;

  std::shared_ptr<tables> tables_;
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
  void* watcher_ = nullptr;
  void (*notify_)(void*, const volatile_disk&) = nullptr;
};

// Replays the journal as recovery does: the whole journal parsed, then resumed.
inline recovery_outcome recover(volatile_disk& disk) {
  if (!disk.has_journal()) return resume_from_journal(disk.ops(), {}, journal_state::none);
  const std::string text = disk.journal_text();
  journal_state state = journal_state::unreadable;
  std::vector<journal_entry> entries;
  if (!parse_journal(text, journal_entry_capacity, state, entries)) return {recovery_result::unreadable, journal_state::unreadable};
  return resume_from_journal(disk.ops(), entries, state);
}

// ---- implementation -----------------------------------------------------------------------

inline int volatile_disk::tables::name(std::string_view text) {
  auto it = name_ids.find(text);
  if (it != name_ids.end()) return it->second;
  const int id = static_cast<int>(names.size());
  names.emplace_back(text);
  name_ids.emplace(std::string(text), id);
  if (text.substr(0, 2) == "i/") install_names.push_back(id);
  return id;
}

inline int volatile_disk::tables::content(std::string_view text) {
  auto it = content_ids.find(text);
  if (it != content_ids.end()) return it->second;
  const int id = static_cast<int>(contents.size());
  contents.emplace_back(text);
  content_ids.emplace(std::string(text), id);
  return id;
}

inline volatile_disk::volatile_disk(const update_plan& plan, barrier_set barriers)
    : tables_(std::make_shared<tables>()), plan_(&plan), barriers_(barriers) {
  tables_->name("i");
  tables_->name("w");
  tables_->name("w/journal");
  tables_->name("w/journal.tmp");
  tables_->content("");
  set_folder(now_, install_name, true);
  set_folder(now_, work_name, true);
  for (const auto& [path, content] : plan.old_tree) {
    const std::string name = name_of(place::install, path);
    for (std::string folder = parent_of(name); folder != "i"; folder = parent_of(folder)) {
      set_folder(now_, id_of(folder), true);
    }
    const int text = tables_->content(content);
    set_file(now_, id_of(name), static_cast<int>(contents_.size()));
    contents_.push_back({text, text});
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

inline void volatile_disk::set_file(names& n, int name, int id) {
  const auto at = static_cast<std::size_t>(name);
  if (at >= n.files.size()) {
    if (id < 0) return;
    n.files.resize(at + 1, -1);
  }
  n.files[at] = id;
}

inline void volatile_disk::set_folder(names& n, int name, bool present) {
  const auto at = static_cast<std::size_t>(name);
  if (at >= n.folders.size()) {
    if (!present) return;
    n.folders.resize(at + 1, 0);
  }
  n.folders[at] = present;
}

inline void volatile_disk::apply(names& n, const change& c) {
  switch (c.kind) {
    case change_kind::create: set_file(n, c.name, c.id); break;
    case change_kind::rename: {
      const int id = file_at(n, c.name);
      set_file(n, c.name, -1);
      set_file(n, c.target, id);
      break;
    }
    case change_kind::remove: set_file(n, c.name, -1); break;
    case change_kind::make_folder: set_folder(n, c.name, true); break;
    case change_kind::remove_folder: set_folder(n, c.name, false); break;
  }
}

template <typename Visit>
void volatile_disk::each_name_under(std::string_view prefix, Visit&& visit) const {
  const auto& ids = tables_->name_ids;
  for (auto it = ids.lower_bound(prefix); it != ids.end() && std::string_view(it->first).substr(0, prefix.size()) == prefix;
       ++it) {
    const int file = file_at(now_, it->second);
    const bool folder = folder_at(now_, it->second);
    if ((file >= 0 || folder) && !visit(std::string_view(it->first), it->second, file, folder)) return;
  }
}

inline bool volatile_disk::issue(change c) {
  if (!alive()) return false;
  apply(now_, c);
  pending_.push_back(c);
  done();
  return true;
}

inline void volatile_disk::barrier() {
  durable_ = now_;
  pending_.clear();
}

inline bool volatile_disk::flush(int name) {
  if (!alive()) return false;
  file& f = contents_[static_cast<std::size_t>(file_at(now_, name))];
  f.durable = f.current;
  barrier();
  done();
  return true;
}

inline bool volatile_disk::write(int name, int content) {
  if (!alive()) return false;
  contents_[static_cast<std::size_t>(file_at(now_, name))].current = content;
  done();
  return true;
}

inline bool volatile_disk::make_parent_folders(const std::string& name) {
  std::vector<int> missing;
  for (std::string folder = parent_of(name);; folder = parent_of(folder)) {
    const int id = id_of(folder);
    if (folder_at(now_, id)) break;
    // A file in a folder's place: the system's move through it fails.
    if (file_at(now_, id) >= 0) return last_error_ = 3, false;  // ERROR_PATH_NOT_FOUND
    missing.push_back(id);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!issue({change_kind::make_folder, *it})) return false;
  }
  return true;
}

inline bool volatile_disk::rename(int from, int to, bool replace, bool write_through) {
  if (!alive()) return false;
  if (file_at(now_, from) < 0) return last_error_ = 2, false;                                   // ERROR_FILE_NOT_FOUND
  if (!folder_at(now_, id_of(parent_of(tables_->names[static_cast<std::size_t>(to)])))) {
    return last_error_ = 3, false;                                                              // ERROR_PATH_NOT_FOUND
  }
  if (file_at(now_, to) >= 0 && !replace) return last_error_ = 183, false;                      // ERROR_ALREADY_EXISTS
  if (folder_at(now_, to)) return last_error_ = 5, false;                                        // ERROR_ACCESS_DENIED
  const change c{change_kind::rename, from, to};
  apply(now_, c);
  pending_.push_back(c);
  if (write_through) barrier();  // part of the same call: durable when the call returns
  done();
  return true;
}

inline bool volatile_disk::delete_tree(int folder, std::string_view spared) {
  // As the tree walk does: the folder's entries in name order, a subfolder emptied then removed.
  std::vector<std::pair<int, bool>> children;  // name, is a folder
  const std::string prefix = tables_->names[static_cast<std::size_t>(folder)] + "/";
  each_name_under(prefix, [&](std::string_view name, int id, int, bool is_folder) {
    const std::string_view rest = name.substr(prefix.size());
    if (rest.find('/') == std::string_view::npos && rest != spared) children.emplace_back(id, is_folder);
    return true;
  });
  bool all = true;
  for (const auto& [name, is_folder] : children) {
    bool removed = is_folder ? delete_tree(name, {}) && issue({change_kind::remove_folder, name})
                             : issue({change_kind::remove, name});
    if (!removed) all = false;
  }
  return all;
}

inline bool volatile_disk::write_journal(journal_state state) {
  const int index = static_cast<int>(state);
  if (!is_written_state(state) || plan_->encoded[index].empty()) return false;
  int& text = tables_->journal_texts[index];
  if (text < 0) text = tables_->content(plan_->encoded[index]);
  // write_file_atomically: journal.tmp created new (a leftover removed first), written, flushed,
  // closed, then renamed over the journal.
  if (file_at(now_, temporary_name) >= 0 && !issue({change_kind::remove, temporary_name})) return false;
  if (!alive()) return false;
  contents_.push_back({});
  if (!issue({change_kind::create, temporary_name, -1, static_cast<int>(contents_.size() - 1)})) return false;
  if (!write(temporary_name, text)) return false;
  if (barriers_.flush_journal && !flush(temporary_name)) return false;
  return rename(temporary_name, journal_name, true, barriers_.journal_write_through);
}

inline bool volatile_disk::stage_copies() {
  std::vector<int> copies;
  for (const journal_entry& e : plan_->entries) {
    if (e.operation == journal_operation::remover) continue;
    const std::string name = name_of(place::novo, e.path);
    if (!make_parent_folders(name) || !alive()) return false;
    const int id = id_of(name);
    contents_.push_back({});
    if (!issue({change_kind::create, id, -1, static_cast<int>(contents_.size() - 1)})) return false;
    if (!write(id, tables_->content(plan_->new_tree.at(std::string(e.path))))) return false;
    copies.push_back(id);
  }
  if (barriers_.flush_staged_copies) {
    for (int id : copies) {
      if (!flush(id)) return false;
    }
  }
  return true;
}

inline bool volatile_disk::discard_old(void* context) {
  volatile_disk& self = of(context);
  const int old = self.id_of("w/old");
  if (!folder_at(self.now_, old)) return true;
  if (!self.delete_tree(old, {})) return false;
  self.issue({change_kind::remove_folder, old});  // its result is not looked at
  return true;
}

inline swap_ops volatile_disk::ops() {
  swap_ops t;
  t.context = this;
  t.exists = [](void* c, place where, std::string_view path) -> presence {
    volatile_disk& self = of(c);
    if (!self.alive()) return presence::unknown;
    return file_at(self.now_, self.id_of(where, path)) >= 0 ? presence::yes : presence::no;
  };
  t.staged_hash_matches = [](void* c, std::string_view path, std::string_view hash) -> staged_hash {
    volatile_disk& self = of(c);
    if (!self.alive()) return staged_hash::unreadable;
    const int id = file_at(self.now_, self.id_of(place::novo, path));
    if (id < 0) {
      self.last_error_ = 2;
      return staged_hash::unreadable;
    }
    const auto content = static_cast<std::size_t>(self.contents_[static_cast<std::size_t>(id)].current);
    std::vector<std::string>& digests = self.tables_->digests;
    if (digests.size() <= content) digests.resize(content + 1);
    if (digests[content].empty()) digests[content] = digest_of(self.text_of(static_cast<int>(content)));
    return digests[content] == hash ? staged_hash::matches : staged_hash::differs;
  };
  t.move = [](void* c, place from, place to, std::string_view path, bool replace) -> bool {
    volatile_disk& self = of(c);
    const std::string target = name_of(to, path);
    return self.make_parent_folders(target) &&
           self.rename(self.id_of(from, path), self.id_of(target), replace, self.barriers_.move_write_through);
  };
  t.delete_file = [](void* c, std::string_view path) -> bool {
    volatile_disk& self = of(c);
    const std::string name = name_of(place::install, path);
    const int id = self.id_of(name);
    if (!self.alive()) return false;
    if (file_at(self.now_, id) < 0) return self.last_error_ = 2, false;
    if (!self.issue({change_kind::remove, id})) return false;
    // The folders made for an added file go once empty, up to the program folder.
    const std::size_t top = std::string_view("i/").size() + path.find('/');
    for (std::string folder = parent_of(name); folder.size() > top; folder = parent_of(folder)) {
      bool empty = true;
      self.each_name_under(folder + "/", [&](std::string_view, int, int, bool) { return empty = false; });
      if (!empty) break;
      if (!self.issue({change_kind::remove_folder, self.id_of(folder)})) break;
    }
    return true;
  };
  t.classify_last_error = [](void* c) -> io_error_class { return classify_io_error(of(c).last_error_); };
  t.set_journal_state = [](void* c, journal_state state) -> bool { return of(c).write_journal(state); };
  t.clear_work_folder = [](void* c) -> bool { return of(c).delete_tree(work_name, "trava"); };
  // The added files' folders that hold nothing, the deepest first; one that holds anything stays.
  t.remove_added_folders = [](void* c) -> bool {
    volatile_disk& self = of(c);
    if (!self.alive()) return false;
    const std::vector<std::string_view> folders = added_folders(self.plan_->entries, true);
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
      const std::string name = name_of(place::install, *it);
      const int id = self.id_of(name);
      if (!folder_at(self.now_, id)) continue;
      bool empty = true;
      self.each_name_under(name + "/", [&](std::string_view, int, int, bool) { return empty = false; });
      if (empty && !self.issue({change_kind::remove_folder, id})) return false;
    }
    return true;
  };
  return t;
}

inline const std::vector<int>& volatile_disk::variants(const file& f) const {
  auto [at, made] = tables_->variants.try_emplace({f.durable, f.current});
  if (!made) return at->second;
  const std::string current = text_of(f.current);
  std::vector<int> out{f.durable, tables_->content(""), tables_->content(std::string(current.size(), '\0'))};
  for (std::size_t cut = sector_size; cut < current.size(); cut += sector_size) {
    out.push_back(tables_->content(std::string_view(current).substr(0, cut)));
  }
  out.push_back(f.current);
  // Equal contents have equal ids: keep each once, in first-seen order.
  for (int v : out) {
    bool seen = false;
    for (int d : at->second) seen = seen || d == v;
    if (!seen) at->second.push_back(v);
  }
  return at->second;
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
  volatile_disk cut(*this, 0);
  cut.now_ = durable_;
  const std::uint64_t prefixes = pending_.size() + 1;
  const std::size_t kept = static_cast<std::size_t>(choice % prefixes);
  choice /= prefixes;
  for (std::size_t k = 0; k < kept; ++k) apply(cut.now_, pending_[k]);
  for (int id : unflushed()) {
    const std::vector<int>& options = variants(contents_[static_cast<std::size_t>(id)]);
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
  each_name_under(prefix, [&](std::string_view name, int, int file, bool) {
    if (file >= 0) out.emplace(name.substr(prefix.size()), text_of(contents_[static_cast<std::size_t>(file)].current));
    return true;
  });
  return out;
}

inline bool volatile_disk::install_is(const file_map& tree) const {
  const int which = &tree == &plan_->old_tree ? 0 : (&tree == &plan_->new_tree ? 1 : -1);
  if (which < 0) return files(place::install) == tree;
  // The plan's trees, asked for after every cut, are compared by numbers.
  std::vector<std::pair<int, int>>& wanted = tables_->trees[which];
  if (!tables_->trees_made[which]) {
    for (const auto& [path, content] : tree) wanted.emplace_back(id_of(place::install, path), tables_->content(content));
    tables_->trees_made[which] = true;
  }
  for (const auto& [name, content] : wanted) {
    const int file = file_at(now_, name);
    if (file < 0 || contents_[static_cast<std::size_t>(file)].current != content) return false;
  }
  std::size_t present = 0;
  for (int name : tables_->install_names) present += file_at(now_, name) >= 0;
  return present == wanted.size();
}

inline const std::string& volatile_disk::journal_text() const {
  static const std::string none;
  const int id = file_at(now_, journal_name);
  return id < 0 ? none : text_of(contents_[static_cast<std::size_t>(id)].current);
}

inline journal_state volatile_disk::gate_state() const {
  if (!has_journal()) return journal_state::none;
  const std::string& text = journal_text();
  if (text.empty()) return journal_state::unreadable;
  return parse_state_line(text.data(), std::min<std::size_t>(text.size(), 64));
}

}  // namespace vortaline::updater::testing
