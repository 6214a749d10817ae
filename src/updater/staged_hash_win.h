#pragma once
// The SHA-256 of an open file, read in 64 KiB pieces, as 64 lowercase hex digits.
#include <windows.h>

#include <string>

namespace vortaline::updater {

inline constexpr DWORD staged_read_piece = 64 * 1024;

bool sha256_hex_of_file(HANDLE file, std::string& hex);

}  // namespace vortaline::updater
