#pragma once
// The install folder an internal mode (orchestrator, applier, recovery) works on. The folder is
// resolved once, and the modes build every path from that final path only: a path through a link
// could be re-pointed after the checks, and an elevated process would then move, delete and write
// wherever the link leads.
#include <string>
#include <string_view>

#include "updater/tree.h"

namespace vortaline::updater {

// The folder of `final_module_path` (the module's path as the system resolves it, "\\?\" allowed),
// or empty when the mode must refuse: the final path is not a plain drive path, differs from the
// path the program was started by (ASCII letters compare without regard to case), or any folder
// along it from the drive root down is a reparse point (asked through `links`).
std::u16string settled_install_folder(std::u16string_view module_path, std::u16string_view final_module_path,
                                      const tree_ops& links);

}  // namespace vortaline::updater
