#pragma once
// The applier's reading of the staging folder: the manifest and its signature read whole with
// their handles held, and each staged file copied into the work folder in one pass that hashes
// exactly the bytes it writes.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/handle_win.h"

namespace vortaline::updater {

// Each staged file is read in pieces of this size; the same buffer feeds the hash and the copy.
inline constexpr DWORD copy_piece = 65536;

// What a copy came to; the non-zero values are the failure reasons the channel names
// (HASH, COPIA, PREPARO).
enum class copy_result : int {
  copied = 0,
  hash = 7,          // the copy's length or SHA-256 differs from the manifest's
  copy = 8,          // the copy could not be created, written or flushed
  preparation = 9,   // the staged file is missing, outside the staging folder, of another size, or unreadable
};

// Whether an open file is a plain file (no folder, no reparse point) whose final path lies
// inside `folder` (itself a final path). A link that leads out of the staging folder fails.
bool opened_file_inside(HANDLE file, const std::u16string& folder);

// Opens `path` with read-only sharing, checks it lies inside `folder` and reads it whole (at
// most `limit` bytes, a NUL after them). The handle stays open, so the file cannot change while
// the caller relies on it; none on any failure.
unique_handle read_staged_file(const std::u16string& path, const std::u16string& folder, std::size_t limit,
                               std::vector<char>& bytes, std::size_t& length);

// Copies the staged file `source` (inside `folder`) to `copy`, creating the copy's missing parent
// folders from unit `create_from` on. The source is held with read-only sharing for the whole
// copy; its size must be `size` before the copy starts and never exceed it while it is read, so
// endless data is refused after at most one piece beyond the size. Each piece of 65,536 bytes is
// added to the SHA-256 and written from the same buffer; the copy is flushed, and succeeds only
// when its length is `size` and its digest the 64 lowercase hex digits `hash`. A failed copy
// stays where it is; the caller clears the work folder.
copy_result copy_staged_file(const std::u16string& source, const std::u16string& folder, const std::u16string& copy,
                             std::size_t create_from, std::uint64_t size, std::string_view hash);

// Creates `path` (never over an existing file) with `bytes`, flushed; its missing parent folders
// from `create_from` on.
bool write_new_file(const std::u16string& path, std::size_t create_from, const void* bytes, std::size_t length);

}  // namespace vortaline::updater
