#pragma once
// A file held in memory by mapping it read-only, not by copying it: the pages come from the
// file itself, so a large input costs address space and cache, not private memory. Opened for
// reading while others may read and write it; unmapped and closed when the owner goes away.
#include <cstdint>
#include <memory>
#include <span>

#include "media/platform/os_text.h"

namespace vortaline::media {

class mapped_file {
 public:
  mapped_file();
  ~mapped_file();
  mapped_file(const mapped_file&) = delete;
  mapped_file& operator=(const mapped_file&) = delete;

  // Opens the file and reads its size: 0, or the Windows error code (a folder or another file
  // that is not a plain file gives ERROR_ACCESS_DENIED, as opening a folder does on Windows).
  std::uint32_t open(const os_string& path);
  std::uint64_t size() const;

  // Maps the whole opened file (its size must not be 0): 0, or a Windows error code.
  std::uint32_t map();
  // The mapped bytes (empty before map succeeded).
  std::span<const std::uint8_t> bytes() const;

  // The bytes before `offset` will not be read again: their pages may leave this process's
  // resident memory (the file's cache keeps them). Reading them again still works.
  void release_before(std::uint64_t offset);

 private:
  struct state;
  std::unique_ptr<state> state_;
};

}  // namespace vortaline::media
