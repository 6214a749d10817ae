#pragma once
// Writes that survive a crash or a power cut, on Windows. A file is written under a temporary
// name beside its final one, its content forced to the disk (FlushFileBuffers), then moved over
// the final name with MOVEFILE_WRITE_THROUGH, which returns only once the new name is on the
// disk: the final name holds the previous content or the new one, whole, never a torn file.
// Every writer of the programs that must keep its file across a power cut goes through here.
#include <windows.h>

#include <cstddef>

namespace vortaline {

inline constexpr std::size_t write_piece = 1024 * 1024;  // largest single WriteFile

// Writes every byte at the file's position, in pieces of at most 1 MiB; a failed call, or one
// that writes nothing while bytes remain (ERROR_WRITE_FAULT), fails.
bool write_all(HANDLE file, const void* bytes, std::size_t length);

// Forces an open file's content and size to the disk.
bool flush_to_disk(HANDLE file);

// Forces the content of a closed file to the disk (a file another component wrote and closed):
// opened for writing, flushed, closed. False with the failed step's last error.
bool flush_file_at(const wchar_t* path);

// Moves `from` onto `to`, replacing it, written through. False with the last error of the move.
bool replace_file_durably(const wchar_t* from, const wchar_t* to);

// The whole write: `temporary` created new (a file left there by a stopped run, or a link or a
// second name put in its place, is removed, never written through), written, flushed, closed,
// and moved over `path`. `open_flags` are added to FILE_ATTRIBUTE_NORMAL and
// FILE_FLAG_OPEN_REPARSE_POINT at the creation. On failure the temporary file is gone and the
// thread's last error is that of the failed step.
bool write_file_durably(const wchar_t* path, const wchar_t* temporary, const void* bytes, std::size_t length,
                        DWORD open_flags);

}  // namespace vortaline
