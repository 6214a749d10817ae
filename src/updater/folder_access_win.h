#pragma once
// The owner and access list of a real folder, described for only_administrators_can_change, and
// the protection an elevated update gives the work folder it creates.
#include <windows.h>

#include <string>

#include "common/handle_win.h"
#include "updater/folder_access.h"

namespace vortaline::updater {

// False when the folder's security cannot be read.
bool describe_folder_access(const std::u16string& folder, folder_access& out);

// Whether only administrators own or can change `folder`; false when it cannot be told.
bool only_administrators_can_change(const std::u16string& folder);

// This process's token and the user of the process that started it (read through its token).
account_facts read_account_facts();

// Whether the account this process runs as is trusted as an administrator (running_account_trusted
// over read_account_facts). Under Wine every process runs as one user in both tokens; a
// development build running there trusts the account as Windows trusts a separate administrator.
bool running_account_trusted_here();

// What `folder` is on an update's way: a link or a folder someone else may change is unprotected.
folder_verdict folder_verdict_of(const std::u16string& folder);

// A security descriptor owned by the Administrators group that lets administrators and the system
// do everything and other users read and list, inherited by everything created inside; protected
// from what the parent would pass on. Empty when it cannot be made.
unique_local<PSECURITY_DESCRIPTOR> administrators_only_descriptor();

}  // namespace vortaline::updater
