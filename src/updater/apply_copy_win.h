#pragma once
// The applier's reading of the staging folder: the manifest and its signature read whole with
// their handles held, and each staged file copied into the work folder in one pass that hashes
// exactly the bytes it writes.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/handle_win.h"
#include "updater/applier.h"

namespace vortaline::updater {

// Each staged file is read in pieces of this size; the same buffer feeds the hash and the copy.
inline constexpr DWORD copy_piece = 65536;

// Whether an open file is a plain file (no folder, no reparse point) whose final path lies
// inside `folder` (itself a final path). A link that leads out of the staging folder fails.
bool opened_file_inside(HANDLE file, const std::u16string& folder);

// Opens `path` with read-only sharing, checks it lies inside `folder` and reads it whole (at
// most `limit` bytes, a NUL after them). The handle stays open, so the file cannot change while
// the caller relies on it; none on any failure.
unique_handle read_staged_file(const std::u16string& path, const std::u16string& folder, std::size_t limit,
                               std::vector<char>& bytes, std::size_t& length);

// One staged file of a copy pass: where it is, where its copy goes, and what the manifest says
// it holds (`hash`: 64 lowercase hex digits).
struct staged_copy {
  std::u16string source;
  std::u16string copy;
  std::uint64_t size = 0;
  std::string_view hash;
};

// Copies each staged file of `files` (inside `folder`, itself a final path) to its copy, creating
// the copies' missing parent folders from unit `create_from` on. Each source is held with
// read-only sharing for its whole copy; its size must be `size` before the copy starts and never
// exceed it while it is read, so endless data is refused after at most one piece beyond the size.
// Each piece of 65,536 bytes is added to the SHA-256 and written from the same buffer; a copy
// succeeds only when its length is `size` and its digest `hash`.
//
// Several files are copied at once on a few threads. A group's parent folders are made before
// its files (so a listed file that is also another entry's folder always fails as a copy), and
// its copies are flushed after all of them are written rather than each right after its own
// writing. Every copy is flushed before this returns `copied`. Otherwise the result is that of
// the first file in the list's order that failed, as when the files were copied one after the
// other: files after it may have been copied too, and, like a failed copy, stay where they are;
// the caller clears the work folder.
copy_result copy_staged_files(std::span<const staged_copy> files, const std::u16string& folder,
                              std::size_t create_from);

// copy_staged_files for one file.
copy_result copy_staged_file(const std::u16string& source, const std::u16string& folder, const std::u16string& copy,
                             std::size_t create_from, std::uint64_t size, std::string_view hash);

// Creates `path` (never over an existing file) with `bytes`, flushed; its missing parent folders
// from `create_from` on.
bool write_new_file(const std::u16string& path, std::size_t create_from, const void* bytes, std::size_t length);

}  // namespace vortaline::updater
