#pragma once
// A file the converter writes itself (the WAV of the audio decoding): created new, shared with
// other programs only for reading while it is written (the run's own hold on its temporary file
// reads), closed on every path. Failures are Windows error codes,
// so that messages and codes read the same on both platforms.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "media/platform/os_text.h"

namespace vortaline::media {

class output_stream {
 public:
  output_stream();
  ~output_stream();
  output_stream(const output_stream&) = delete;
  output_stream& operator=(const output_stream&) = delete;

  // Creates `path` for writing, replacing a file of that name; 0 or a Windows error code.
  std::uint32_t create(const os_string& path);
  // Writes every byte at the current position; 0, or a Windows error code (a short write counts
  // as a full disk).
  std::uint32_t write_all(const void* bytes, std::size_t length);
  // Writes every byte at `offset` from the start of the file.
  std::uint32_t write_at(std::uint64_t offset, const void* bytes, std::size_t length);
  bool is_open() const;
  void close();

 private:
  struct state;  // the open file's owner, per platform
  std::unique_ptr<state> state_;
};

}  // namespace vortaline::media
