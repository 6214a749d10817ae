// delete_tree and no_reparse_in_path over a simulated folder tree. Links stand for what NTFS
// gives: a junction or a directory symbolic link is a folder entry with the reparse-point
// attribute, which RemoveDirectoryW removes without touching its target; a file symbolic link is
// a file entry with that attribute, which DeleteFileW removes.
#include "updater/tree.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "common/text.h"

namespace vortaline::updater {
namespace {

struct node {
  bool folder = false;
  bool reparse = false;
  bool read_only = false;
  std::u16string target;  // for links: where they point
};

// Paths are full paths; a folder's children are the paths that continue it with a backslash.
struct fake_tree {
  std::map<std::u16string, node> nodes;
  std::set<std::u16string> listed;  // folders whose contents were listed
  std::set<std::u16string> undeletable;

  void folder(const std::u16string& p) { nodes[p] = {true, false, false, {}}; }
  void file(const std::u16string& p, bool read_only = false) { nodes[p] = {false, false, read_only, {}}; }
  void link(const std::u16string& p, const std::u16string& target, bool to_folder) {
    nodes[p] = {to_folder, true, false, target};
  }

  std::vector<std::u16string> children(const std::u16string& f) const {
    std::vector<std::u16string> out;
    for (const auto& [path, n] : nodes) {
      if (path.size() > f.size() + 1 && path.compare(0, f.size(), f) == 0 && path[f.size()] == u'\\' &&
          path.find(u'\\', f.size() + 1) == std::u16string::npos) {
        out.push_back(path);
      }
    }
    return out;
  }

  tree_ops ops() {
    tree_ops t;
    t.context = this;
    t.list = [](void* c, const std::u16string& f, std::vector<tree_entry>& entries) -> presence {
      auto& self = *static_cast<fake_tree*>(c);
      auto it = self.nodes.find(f);
      if (it == self.nodes.end()) return presence::no;
      self.listed.insert(f);
      entries.clear();
      for (const std::u16string& child : self.children(f)) {
        const node& n = self.nodes.at(child);
        entries.push_back({child.substr(f.size() + 1), n.folder, n.reparse, n.read_only});
      }
      return presence::yes;
    };
    t.remove_folder = [](void* c, const std::u16string& p) {
      auto& self = *static_cast<fake_tree*>(c);
      auto it = self.nodes.find(p);
      if (it == self.nodes.end() || !it->second.folder || (!it->second.reparse && !self.children(p).empty())) return false;
      self.nodes.erase(it);
      return true;
    };
    t.delete_file = [](void* c, const std::u16string& p) {
      auto& self = *static_cast<fake_tree*>(c);
      auto it = self.nodes.find(p);
      if (it == self.nodes.end() || it->second.folder || it->second.read_only || self.undeletable.count(p)) return false;
      self.nodes.erase(it);
      return true;
    };
    t.make_writable = [](void* c, const std::u16string& p) {
      auto& self = *static_cast<fake_tree*>(c);
      self.nodes[p].read_only = false;
      return true;
    };
    t.is_reparse_point = [](void* c, const std::u16string& p) {
      auto& self = *static_cast<fake_tree*>(c);
      auto it = self.nodes.find(p);
      return it != self.nodes.end() && it->second.reparse;
    };
    return t;
  }
};

const std::u16string work = u"C:\\V\\.atualizacao";

TEST(DeleteTree, RemovesLinksWithoutEnteringThem) {
  fake_tree tree;
  tree.folder(u"C:\\Dados");
  tree.file(u"C:\\Dados\\precioso.txt");
  tree.folder(work);
  tree.folder(work + u"\\old");
  tree.link(work + u"\\old\\juncao", u"C:\\Dados", true);
  tree.link(work + u"\\old\\atalho.txt", u"C:\\Dados\\precioso.txt", false);
  tree.file(work + u"\\old\\a.jar", true);  // read-only
  tree.file(work + u"\\trava");

  EXPECT_TRUE(delete_tree(tree.ops(), work, u"TRAVA", 0));
  EXPECT_TRUE(tree.nodes.count(u"C:\\Dados\\precioso.txt"));
  EXPECT_FALSE(tree.listed.count(work + u"\\old\\juncao"));
  EXPECT_TRUE(tree.nodes.count(work + u"\\trava"));  // spared, without regard to case
  EXPECT_EQ(tree.children(work).size(), 1u);
}

TEST(DeleteTree, EntersAtMost32LevelsAndGoesOnPastFailures) {
  for (int levels : {31, 32}) {
    fake_tree tree;
    tree.folder(work);
    tree.folder(work + u"\\novo");
    std::u16string p = work + u"\\novo";
    for (int k = 0; k < levels; ++k) tree.folder(p += u"\\d");
    tree.file(p + u"\\f.bin");
    tree.file(work + u"\\journal");
    tree.file(work + u"\\zz");
    tree.undeletable.insert(work + u"\\journal");

    bool removed = delete_tree(tree.ops(), work, {}, 0);
    EXPECT_FALSE(removed);  // the journal could not go
    EXPECT_FALSE(tree.nodes.count(work + u"\\zz")) << "the walk goes on after a failed entry";
    if (levels == 31) {
      EXPECT_FALSE(tree.nodes.count(work + u"\\novo"));
    } else {
      EXPECT_TRUE(tree.nodes.count(p + u"\\f.bin"));  // the deepest folder is not entered
      EXPECT_FALSE(tree.listed.count(p));
      EXPECT_TRUE(tree.nodes.count(work + u"\\novo\\d"));
    }
  }
  fake_tree missing;
  EXPECT_TRUE(delete_tree(missing.ops(), work, {}, 0));
}

// A move into or out of the install folder must not pass through a link: on Windows a junction
// at C:\V\app pointing at C:\Windows would let an update write there.
TEST(NoReparseInPath, RefusesALinkAtAnyFolderOfThePathButTheInstallFolderItselfAndTheLastComponent) {
  fake_tree tree;
  const std::u16string install = u"C:\\V";
  const std::size_t start = install.size() + 1;
  tree.link(install + u"\\app", u"C:\\Windows", true);
  tree.link(u"C:\\V\\drivers\\x\\last.dll", u"C:\\y", false);
  tree.link(u"C:\\V", u"D:\\real", true);  // above the walk's start: not its business
  EXPECT_FALSE(no_reparse_in_path(tree.ops(), install + u"\\app\\lib\\a.jar", start));
  EXPECT_TRUE(no_reparse_in_path(tree.ops(), install + u"\\drivers\\x\\last.dll", start));
  EXPECT_TRUE(no_reparse_in_path(tree.ops(), install + u"\\app", start));
  tree.link(install + u"\\.atualizacao", u"C:\\Windows", true);
  EXPECT_FALSE(no_reparse_in_path(tree.ops(), install + u"\\.atualizacao\\novo\\drivers\\a", start));
}

// Before a clear-up deletes old, every file in it must be one the journal names: anything else
// may be the only copy of a replaced file.
TEST(OnlyAccountedFiles, EveryFileBelowTheFolderMustBeNamedByItsRelativePath) {
  const std::u16string old = work + u"\\old";
  auto named = [](std::u16string_view relative) { return relative == u"app/lib/a.jar" || relative == u"drivers/b.sys"; };
  fake_tree tree;
  EXPECT_TRUE(only_accounted_files(tree.ops(), old, named));  // no old folder
  tree.folder(old);
  tree.folder(old + u"\\app");
  tree.folder(old + u"\\app\\lib");
  tree.file(old + u"\\app\\lib\\a.jar");
  tree.folder(old + u"\\drivers");
  tree.file(old + u"\\drivers\\b.sys");
  tree.link(old + u"\\app\\juncao", u"C:\\Dados", true);  // a link is removed, never entered
  EXPECT_TRUE(only_accounted_files(tree.ops(), old, named));
  for (const std::u16string stray : {old + u"\\app\\lib\\c.jar", old + u"\\a.jar", old + u"\\drivers\\x\\b.sys"}) {
    fake_tree with = tree;
    with.folder(old + u"\\drivers\\x");
    with.file(stray);
    EXPECT_FALSE(only_accounted_files(with.ops(), old, named));
  }
  std::u16string deep = old + u"\\app";
  for (int k = 0; k < tree_depth_limit; ++k) tree.folder(deep += u"\\d");
  EXPECT_FALSE(only_accounted_files(tree.ops(), old, named));  // too deep to be looked at
}

}  // namespace
}  // namespace vortaline::updater
