#pragma once
// Writes that survive a crash or a power cut, on Linux. A file is written under a temporary name
// beside its final one, its content forced to the disk (fsync), renamed over the final name, and
// the folder synced so that the new name is on the disk too: the final name holds the previous
// content or the new one, whole, never an empty or torn file. Every writer of the programs that
// must keep its file across a power cut goes through here. Failures are errno values (0: done).
#include <sys/types.h>

#include <cstddef>

namespace vortaline {

// Writes every byte at the descriptor's position; a write that writes nothing while bytes remain
// counts as a full disk (ENOSPC).
int write_all(int fd, const void* bytes, std::size_t length);

// Forces an open file's (or folder's) content to the disk.
int flush_to_disk(int fd);

// Forces the content of a closed file to the disk (a file another component wrote and closed).
// A link is not followed.
int flush_file_at(const char* path);

// Syncs the folder that holds `path` (its last component's parent), so that a name made or
// changed there is on the disk.
int sync_parent_folder(const char* path);

// Renames `from` over `to`, then syncs the folder of `to`. The result is the rename's: once the
// rename is done the move has happened, and a folder that cannot be synced changes nothing the
// caller could undo.
int replace_file_durably(const char* from, const char* to);

// The whole write: `temporary` created (or truncated) with `mode` (less the umask), written,
// flushed, closed, and renamed over `path`, the folder synced. On failure the temporary file is
// gone.
int write_file_durably(const char* path, const char* temporary, const void* bytes, std::size_t length, mode_t mode);

}  // namespace vortaline
