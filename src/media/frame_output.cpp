/*
 * Sends a buffer through a record_output, resuming short writes at the first unsent byte; on
 * false, part of it may already be out.
 */
#include "media/frame_output.h"

#include "media/frame_rules.h"

namespace vortaline::media {

bool write_in_pieces(record_output& out, const std::uint8_t* bytes, std::size_t length) {
  while (length > 0) {
    std::size_t piece = length < largest_record_write ? length : largest_record_write;
    long n = out.write_once(bytes, piece);
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace vortaline::media
