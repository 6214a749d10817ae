#pragma once
// Who may change a folder, decided over a plain description of its owner and access list, so
// that the rule runs in the native tests; folder_access_win.h reads the description from a real
// folder. An elevated update works only on folders that no one but administrators can change:
// otherwise a user could swap in their own files, or a link, between the checks and the moves.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "updater/journal.h"

namespace vortaline::updater {

// The principals an access list can name, as far as the rule tells them apart.
enum class trustee : int {
  administrators,     // the Administrators group
  system,             // the local system account
  trusted_installer,  // the Windows installer service
  running_account,    // the account this elevated process runs as, when users cannot act as it
  owner_rights,       // the folder's owner, whoever it is
  creator_owner,      // a placeholder replaced in what the folder's children inherit
  other,              // anyone else: users, groups, services
};

// Rights that change a folder's entries or its own protection: add a file or a folder, delete
// children, delete or rename the folder, change its attributes (the way to a link), its access
// list or its owner, and the generic forms that include them.
inline constexpr std::uint32_t folder_change_rights = 0x2 /* FILE_ADD_FILE */ | 0x4 /* FILE_ADD_SUBDIRECTORY */ |
                                                      0x40 /* FILE_DELETE_CHILD */ | 0x100 /* FILE_WRITE_ATTRIBUTES */ |
                                                      0x10000 /* DELETE */ | 0x40000 /* WRITE_DAC */ |
                                                      0x80000 /* WRITE_OWNER */ | 0x10000000 /* GENERIC_ALL */ |
                                                      0x40000000 /* GENERIC_WRITE */;

struct access_rule {
  bool allow = true;          // false: a deny rule
  trustee who = trustee::other;
  std::uint32_t rights = 0;
  bool inherit_only = false;  // applies only to what the folder's children inherit
};

struct folder_access {
  bool owner_known = false;
  trustee owner = trustee::other;
  bool has_list = false;  // no access list at all lets everyone do everything
  std::vector<access_rule> rules;
};

// True when only administrators, the system and the installer service (and the account this
// elevated process runs as) own the folder or hold a right to change it. Deny rules are not
// weighed: a rule that allows someone else a change refuses the folder even if a deny rule
// might shadow it.
bool only_administrators_can_change(const folder_access& access);

// What this process's token and the token of the process that started it say about the account.
struct account_facts {
  bool elevated = false;            // this process runs with an administrator's full token
  bool starter_user_known = false;  // the user of the unelevated process that started it could be read
  bool same_user = false;           // and it is the user this process runs as
};

// Whether the account this elevated process runs as counts as an administrator that users cannot
// act as: only when the process that asked for the elevation runs as another user (a standard
// user who gave an administrator's password). An administrator in Admin Approval Mode is the same
// user in both tokens, and that user's unelevated programs may change whatever the account owns.
bool running_account_trusted(const account_facts& facts);

// What one folder on an update's way is.
enum class folder_verdict : int {
  protected_folder,  // only administrators own it or can change it
  missing,           // not there (or no folder): nothing below it to ask about
  unprotected,       // someone else may change it, or it is a link, or it cannot be told
};

// Asks `check` about every folder an update writes, removes or moves through below each of
// `roots`: the root itself, then each folder of an entry's path under it ("app", "app\lib"), each
// folder once (ASCII case ignored, as the file system does). A missing folder ends its path: the
// folders below it are made by the update and inherit from the folder above. True when no folder
// asked about is unprotected.
bool plan_folders_protected(std::span<const std::u16string> roots, std::span<const journal_entry> entries,
                            const std::function<folder_verdict(const std::u16string& folder)>& check);

}  // namespace vortaline::updater
