// The install folder an internal mode settles on: the final path of the running module, only when
// it is the path the program was started by and no folder along it is a link.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "updater/internal_location.h"

namespace vortaline::updater {
namespace {

// Folders that are reparse points on the simulated machine.
struct links_on_disk {
  std::set<std::u16string> reparse_points;

  tree_ops ops() {
    tree_ops t;
    t.context = this;
    t.is_reparse_point = [](void* c, const std::u16string& path) {
      return static_cast<links_on_disk*>(c)->reparse_points.count(path) == 1;
    };
    return t;
  }
};

TEST(InternalLocation, SettlesOnTheFinalPathOnlyWhenNothingAlongItIsALink) {
  struct row {
    const char* name;
    std::u16string module, final_module;
    std::set<std::u16string> links;
    std::u16string expected;  // empty: refused
  };
  const std::u16string exe = u"C:\\Program Files\\Vortaline\\Vortaline.exe";
  const row rows[] = {
      {"started by its final path", exe, u"\\\\?\\" + exe, {}, u"C:\\Program Files\\Vortaline"},
      {"final path without the long-path prefix", exe, exe, {}, u"C:\\Program Files\\Vortaline"},
      {"started with other letter case", u"c:\\program files\\VORTALINE\\Vortaline.exe", u"\\\\?\\" + exe, {},
       u"C:\\Program Files\\Vortaline"},
      {"started through a junction to the install folder", u"C:\\Users\\u\\j\\Vortaline.exe", u"\\\\?\\" + exe, {}, u""},
      {"the module's path cannot be resolved", exe, u"", {}, u""},
      {"resolved to a network share", u"\\\\server\\share\\Vortaline.exe",
       u"\\\\?\\UNC\\server\\share\\Vortaline.exe", {}, u""},
      {"the install folder is a link the system did not resolve", exe, u"\\\\?\\" + exe,
       {u"C:\\Program Files\\Vortaline"}, u""},
      {"a folder above it is a link", exe, u"\\\\?\\" + exe, {u"C:\\Program Files"}, u""},
      {"a program in the drive root", u"C:\\Vortaline.exe", u"\\\\?\\C:\\Vortaline.exe", {}, u""},
      {"a non-ASCII letter differing in case is another name",
       u"C:\\Program Files\\\u00C9\\Vortaline.exe", u"\\\\?\\C:\\Program Files\\\u00E9\\Vortaline.exe", {}, u""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    links_on_disk disk{r.links};
    EXPECT_EQ(settled_install_folder(r.module, r.final_module, disk.ops()), r.expected);
  }
}

}  // namespace
}  // namespace vortaline::updater
