/*
 * Empties a folder tree, checks that its files are all accounted for, and looks for links along a
 * path, reaching the disk only through the caller's tree_ops. Both tree walks recurse the same
 * way: they list a folder, never enter a link, and pass down a depth that turns the result false
 * once it exceeds the limit. A folder that is missing counts as success, one that cannot be listed
 * as failure.
 */
#include "updater/tree.h"

#include "common/text.h"

namespace vortaline::updater {

bool delete_tree(const tree_ops& ops, const std::u16string& folder, std::u16string_view spared, int depth) {
  if (depth > tree_depth_limit) return false;
  std::vector<tree_entry> entries;
  presence listed = ops.list(ops.context, folder, entries);
  if (listed == presence::no) return true;
  if (listed == presence::unknown) return false;
  bool all_removed = true;
  for (const tree_entry& entry : entries) {
    if (!spared.empty() && same_ignoring_ascii_case(entry.name, spared)) continue;
    std::u16string child = folder + u"\\" + entry.name;
    bool removed;
    // Tested before the folder flag, because a link to a folder can carry both and would otherwise
    // be walked into.
    if (entry.reparse_point) {
      // The link goes; whatever it points to is never entered.
      removed = entry.folder ? ops.remove_folder(ops.context, child) : ops.delete_file(ops.context, child);
    } else if (entry.folder) {
      bool emptied = delete_tree(ops, child, {}, depth + 1);
      // The removal stands left of && so that it is tried even when the emptying failed; a folder
      // just past the depth limit that happens to be empty is removed, yet still reported as a
      // failure.
      removed = ops.remove_folder(ops.context, child) && emptied;
    } else {
      // Windows refuses to delete a read-only file. The result is not checked because the delete
      // that follows shows whether it worked.
      if (entry.read_only) ops.make_writable(ops.context, child);
      removed = ops.delete_file(ops.context, child);
    }
    if (!removed) all_removed = false;
  }
  return all_removed;
}

namespace {

bool only_accounted_below(const tree_ops& ops, const std::u16string& folder, const std::u16string& relative, int depth,
                          const std::function<bool(std::u16string_view)>& accounted) {
  if (depth > tree_depth_limit) return false;
  std::vector<tree_entry> entries;
  presence listed = ops.list(ops.context, folder, entries);
  if (listed != presence::yes) return listed == presence::no;
  for (const tree_entry& entry : entries) {
    if (entry.reparse_point) continue;
    // The relative name grows with "/" while the disk path grows with a backslash: "app" and then
    // "x.jar" give "app/x.jar", the form `accounted` compares.
    const std::u16string child = relative.empty() ? entry.name : relative + u"/" + entry.name;
    const bool kept = entry.folder ? only_accounted_below(ops, folder + u"\\" + entry.name, child, depth + 1, accounted)
                                   : accounted(child);
    if (!kept) return false;
  }
  return true;
}

}  // namespace

bool only_accounted_files(const tree_ops& ops, const std::u16string& folder,
                          const std::function<bool(std::u16string_view relative)>& accounted) {
  return only_accounted_below(ops, folder, {}, 0, accounted);
}

bool no_reparse_in_path(const tree_ops& ops, std::u16string_view path, std::size_t start) {
  // Each backslash ends one folder to test: for C:\V\app\x.jar with start 5, only C:\V\app is
  // asked about. A path that ends in a backslash has its last folder tested too.
  for (std::size_t at = path.find(u'\\', start); at != std::u16string_view::npos; at = path.find(u'\\', at + 1)) {
    if (ops.is_reparse_point(ops.context, std::u16string(path.substr(0, at)))) return false;
  }
  return true;
}

}  // namespace vortaline::updater
