/*
 * Builds the bytes of a 16-bit PCM WAV header and judges whether a decode is long enough; writing
 * the file is left to the caller.
 */
#include "media/wav_file.h"

#include <cmath>
#include <cstring>

namespace vortaline::media {

std::array<std::uint8_t, 4> wav_size_field(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

std::array<std::uint8_t, wav_header_size> wav_header(std::uint16_t channels, std::uint32_t rate,
                                                     std::uint32_t data_bytes) {
  std::array<std::uint8_t, wav_header_size> h{};
  // Stores the low `bytes` bytes of a value, least significant first.
  auto put = [&h](std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) h[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  std::memcpy(h.data(), "RIFF", 4);
  // The RIFF size counts all that follows its own field: 36 header bytes plus the data.
  // `data_bytes` must stay below wav_data_limit or the sum could wrap.
  put(4, data_bytes == 0 ? 0 : data_bytes + 36, 4);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  put(16, 16, 4);
  put(20, 1, 2);
  put(22, channels, 2);
  put(24, rate, 4);
  put(28, rate * channels * 2u, 4);
  put(32, channels * 2u, 2);
  put(34, 16, 2);
  std::memcpy(h.data() + 36, "data", 4);
  put(40, data_bytes, 4);
  return h;
}

bool decoded_length_fits(double decoded, double source) {
  double tolerance = 0.05 * source;
  // The 2 s floor governs sources shorter than 40 s; a 100 s source allows 5 s.
  if (tolerance < 2.0) tolerance = 2.0;
  return std::fabs(decoded - source) <= tolerance;
}

}  // namespace vortaline::media
