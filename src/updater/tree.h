#pragma once
// Walking and clearing folder trees through a small seam, so the rules that protect what lies
// outside the tree (links are removed, never entered; the depth is bounded) are the same code
// on Windows and in the tests.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/presence.h"

namespace vortaline::updater {

inline constexpr int tree_depth_limit = 32;

struct tree_entry {
  std::u16string name;
  bool folder = false;
  bool reparse_point = false;  // a symbolic link, junction or other reparse point
  bool read_only = false;
};

struct tree_ops {
  void* context = nullptr;
  // Lists a folder's entries, "." and ".." left out. yes listed; no there is nothing to list (the
  // folder does not exist); unknown the folder could not be listed.
  presence (*list)(void* context, const std::u16string& folder, std::vector<tree_entry>& entries) = nullptr;
  bool (*remove_folder)(void* context, const std::u16string& path) = nullptr;  // only when empty
  bool (*delete_file)(void* context, const std::u16string& path) = nullptr;
  bool (*make_writable)(void* context, const std::u16string& path) = nullptr;  // clears read-only
  // Whether `path` exists and is a reparse point.
  bool (*is_reparse_point)(void* context, const std::u16string& path) = nullptr;
};

// Removes everything inside `folder` (the folder itself stays), except at the top level an entry
// named `spared` (compared without regard to ASCII case; empty spares nothing). Goes on past a
// failed entry; true only if every entry was removed. A folder deeper than tree_depth_limit is
// not entered and counts as a failure.
bool delete_tree(const tree_ops& ops, const std::u16string& folder, std::u16string_view spared, int depth);

// Whether every file below `folder` is one that `accounted` names, by its path relative to
// `folder` with "/" between the components ("app/x/y.jar"). A link is not a file (clearing
// removes only the link); a folder that cannot be listed or lies deeper than the limit counts as
// holding a file no one accounts for. A missing folder holds nothing.
bool only_accounted_files(const tree_ops& ops, const std::u16string& folder,
                          const std::function<bool(std::u16string_view relative)>& accounted);

// Whether no folder along `path`, from the component that begins at `start` up to (not
// including) the last component, is a reparse point.
bool no_reparse_in_path(const tree_ops& ops, std::u16string_view path, std::size_t start);

}  // namespace vortaline::updater
