#pragma once
// Paths the desktop application names in its intent (the staging folder, the outcome record, the
// confirmation) as the updater's modes open them. Such a path belongs to the user, who can re-point
// a folder along it at any moment, and the applier runs elevated: every one is opened by the path
// the system resolved, only when no folder on the way is a link, and never so that a named pipe
// at its end could act with the opener's identity.
#include <windows.h>

#include <string>

namespace vortaline::updater {

// For every CreateFileW of a path a user could name: a named pipe server at the end learns who
// opened it, but cannot act as that account.
inline constexpr DWORD user_path_flags = SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;

// The folder `path` as the system resolves it ("\\?\C:\..."), or empty when it cannot be opened,
// resolves to another path than the one named (ASCII letters compare without regard to case), or
// any folder along it from the drive root down, itself included, is a reparse point.
std::u16string settled_user_folder(const std::u16string& path);

// A file `path` (which need not exist) in its settled folder; empty when the folder does not
// settle. The last component is the caller's to open without following a link.
std::u16string settled_user_file(const std::u16string& path);

}  // namespace vortaline::updater
