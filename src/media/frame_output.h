#pragma once
// Where frame records go: standard output, written in pieces of at most 1 MiB, unbuffered.
#include <cstddef>
#include <cstdint>

namespace vortaline::media {

class record_output {
 public:
  // One write of at most `length` bytes: the count written, or 0 or less when the write failed
  // (the reader of the pipe went away, no standard output).
  virtual long write_once(const std::uint8_t* bytes, std::size_t length) = 0;

 protected:
  ~record_output() = default;
};

// The process's standard output.
record_output& standard_output_records();

// Writes every byte in pieces of at most largest_record_write; false at the first failed or empty
// write.
bool write_in_pieces(record_output& out, const std::uint8_t* bytes, std::size_t length);

}  // namespace vortaline::media
