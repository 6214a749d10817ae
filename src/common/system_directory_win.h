#pragma once
// The Windows system folder.
#include <string>

namespace vortaline {

// The system folder's path (GetSystemDirectoryW), or false.
bool system_folder(std::u16string& folder);

// Makes the system folder the current folder (internal modes, and the launcher's fallback).
// Returns false and keeps the inherited folder when the system folder cannot be had.
bool use_system_directory();
}
