#pragma once
// The WAV file the audio decoding writes: a 44-byte header for 16-bit PCM, then the samples. The
// two size fields are written as 0 first and set once the length is known.
#include <array>
#include <cstdint>

namespace vortaline::media {

constexpr std::uint32_t wav_header_size = 44;
constexpr std::uint32_t wav_riff_size_offset = 4;
constexpr std::uint32_t wav_data_size_offset = 40;
// The data may not reach this many bytes: the RIFF size (data + 36) must fit in 32 bits.
constexpr std::uint64_t wav_data_limit = 4294967237ull;

std::array<std::uint8_t, wav_header_size> wav_header(std::uint16_t channels, std::uint32_t rate,
                                                     std::uint32_t data_bytes);

// A size field's four bytes, little-endian.
std::array<std::uint8_t, 4> wav_size_field(std::uint32_t value);

// Whether a decode of `decoded` seconds covers a source of `source` seconds: within 5 % of the
// source's length, and never less than 2 s.
bool decoded_length_fits(double decoded, double source);

}  // namespace vortaline::media
