#pragma once
// Whole-file reads and writes shared by the updater's modes.
#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

#include "common/durable_file_win.h"

namespace vortaline::updater {

// write_all (every byte, in pieces of at most 1 MiB) is the durable writes' own.
inline constexpr std::size_t io_piece = write_piece;  // largest single ReadFile / WriteFile

// Reads a whole file of at most `limit` bytes into `out`, followed by a NUL that is not counted
// in `size`.
bool read_whole_file(HANDLE file, std::size_t limit, std::vector<char>& out, std::size_t& size);

// Writes path + ".tmp", flushes it and moves it over `path` (write_file_durably), so `path` always holds either the
// previous or the new complete content. On failure the temporary file is gone and the thread's
// last error is that of the failed step. The temporary file is always created new: one left by
// a stopped run, or a link or second name someone put in its place, is removed, never written
// through.
bool write_file_atomically(const std::u16string& path, const void* bytes, std::size_t length);

// CreateFileW tried again while another program holds the file for a moment (brief_holds.h);
// INVALID_HANDLE_VALUE with the last error of the last attempt when it stays held.
HANDLE create_file_waiting_holds(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags);

// Whether an open file is a plain file known by this one name: not a folder, not a link, and
// no other hard link to it.
bool is_single_plain_file(HANDLE file);

}  // namespace vortaline::updater
