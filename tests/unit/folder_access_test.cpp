// Who may change a folder an elevated update works on, decided over descriptions of owners and
// access lists. This Wine gives every file the same owner and list and keeps no other, so the
// Windows situations each row stands for are tested here.
#include <gtest/gtest.h>

#include "updater/folder_access.h"

namespace vortaline::updater {
namespace {

constexpr std::uint32_t full_control = 0x1F01FF;
constexpr std::uint32_t modify = 0x1301BF;
constexpr std::uint32_t read_and_execute = 0x1200A9;
constexpr std::uint32_t generic_all = 0x10000000;

access_rule allow(trustee who, std::uint32_t rights, bool inherit_only = false) {
  return {true, who, rights, inherit_only};
}

// What Windows gives a folder that an elevated installer makes under Program Files: owner
// Administrators, and the list it inherits from Program Files.
folder_access program_files_folder() {
  folder_access access;
  access.owner_known = true;
  access.owner = trustee::administrators;
  access.has_list = true;
  access.rules = {allow(trustee::trusted_installer, full_control),
                  allow(trustee::system, modify),
                  allow(trustee::administrators, modify),
                  allow(trustee::other, read_and_execute),             // Users, application packages
                  allow(trustee::creator_owner, generic_all, true),    // what a creator gets on new children
                  allow(trustee::system, generic_all, true),
                  allow(trustee::administrators, generic_all, true)};
  return access;
}

TEST(FolderAccess, OnlyFoldersNoOneButAdministratorsOwnOrCanChangePass) {
  struct row {
    const char* windows_situation;
    void (*change)(folder_access&);
    bool passes;
  };
  const row rows[] = {
      {"a folder an elevated installer made under Program Files", [](folder_access&) {}, true},
      {"the work folder this program makes elevated (its own descriptor)",
       [](folder_access& a) {
         a.rules = {allow(trustee::administrators, full_control), allow(trustee::system, full_control),
                    allow(trustee::other, read_and_execute)};
       },
       true},
      {"made by the administrator account this process runs as, owner and full control its own",
       [](folder_access& a) {
         a.owner = trustee::running_account;
         a.rules.push_back(allow(trustee::running_account, full_control));
       },
       true},
      {"owned by the installer service", [](folder_access& a) { a.owner = trustee::trusted_installer; }, true},
      {"a deny rule for users changes nothing",
       [](folder_access& a) { a.rules.push_back({false, trustee::other, full_control, false}); }, true},
      {"Users granted Modify on the install folder (an installer that opened it to everyone)",
       [](folder_access& a) { a.rules.push_back(allow(trustee::other, modify)); }, false},
      {"Authenticated Users may only create files in it",
       [](folder_access& a) { a.rules.push_back(allow(trustee::other, 0x2 /* FILE_ADD_FILE */)); }, false},
      {"another user may create subfolders (where a junction would go)",
       [](folder_access& a) { a.rules.push_back(allow(trustee::other, 0x4 /* FILE_ADD_SUBDIRECTORY */)); }, false},
      {"another user may delete children",
       [](folder_access& a) { a.rules.push_back(allow(trustee::other, 0x40 /* FILE_DELETE_CHILD */)); }, false},
      {"another user may rewrite the access list",
       [](folder_access& a) { a.rules.push_back(allow(trustee::other, 0x40000 /* WRITE_DAC */)); }, false},
      {"another user holds GENERIC_WRITE",
       [](folder_access& a) { a.rules.push_back(allow(trustee::other, 0x40000000)); }, false},
      {"owned by a standard user (a folder made without elevation, then moved under Program Files)",
       [](folder_access& a) { a.owner = trustee::other; }, false},
      {"the owner cannot be read", [](folder_access& a) { a.owner_known = false; }, false},
      {"a null access list: everyone may do everything", [](folder_access& a) { a.has_list = false; a.rules.clear(); },
       false},
      {"an inherit-only grant to users applies only to new children",
       [](folder_access& a) { a.rules.push_back(allow(trustee::other, full_control, true)); }, true},
      {"OWNER RIGHTS on an administrators' folder", [](folder_access& a) {
         a.rules.push_back(allow(trustee::owner_rights, full_control));
       },
       true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.windows_situation);
    folder_access access = program_files_folder();
    r.change(access);
    EXPECT_EQ(only_administrators_can_change(access), r.passes);
  }
}

}  // namespace
}  // namespace vortaline::updater
