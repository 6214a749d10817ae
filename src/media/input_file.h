#pragma once
// A file opened for reading at any offset, shared with writers (a file that another program is
// still writing can be examined). Closed when the owner goes away.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "media/platform/os_text.h"

namespace vortaline::media {

class input_file {
 public:
  virtual ~input_file() = default;
  virtual std::uint64_t size() const = 0;
  // Reads up to `length` bytes at `offset`; the count read (short at the end of the file), or -1
  // on a read error.
  virtual long long read_at(std::uint64_t offset, std::uint8_t* out, std::size_t length) = 0;
};

// The open file, or nothing when it cannot be opened or its size cannot be read.
std::unique_ptr<input_file> open_input_file(const os_string& path);

}  // namespace vortaline::media
