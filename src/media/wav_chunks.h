#pragma once
// The WAV input of "--aac": the RIFF chunk walk over the whole file held in memory, and the
// checks that the file is 16-bit PCM, mono or stereo, at a rate the AAC encoder takes. Pure
// functions over bytes; the command maps the file and records the refusal's message.
#include <cstddef>
#include <cstdint>
#include <span>

namespace vortaline::media {

// What the walk takes from the "fmt " and "data" chunks. Offsets and lengths are bytes within
// the file.
struct wav_info {
  std::uint32_t format_tag = 0;
  std::uint32_t channels = 0;
  std::uint32_t bits_per_sample = 0;
  std::uint32_t sample_rate = 0;
  std::uint64_t data_offset = 0;
  std::uint64_t data_length = 0;
};

constexpr int wav_walk_found = 0;         // a "fmt " chunk, then a non-empty "data" chunk
constexpr int wav_walk_no_data = 1;       // no "data" chunk, an empty one, or one before "fmt "
constexpr int wav_walk_inconsistent = 2;  // a chunk declares more than the file holds

// Walks the chunks after the 12-byte RIFF/WAVE header. A "data" chunk ends the walk; when it
// declares more than the file holds its length is cut to what is there. A later "fmt " chunk
// overrides an earlier one, other chunks are skipped, and a missing final pad byte is tolerated.
// An extensible format's tag is the first two bytes of its SubFormat.
int parse_wav_chunks(const std::uint8_t* image, std::uint64_t length, wav_info* info);

// The sizes the converter reads: at least the 44 bytes of the smallest WAV, and below 2 GB.
constexpr std::uint64_t wav_input_min_size = 44;
constexpr std::uint64_t wav_input_size_limit = 2147483633;  // 0x7FFFFFF1: this size and above are refused

enum class wav_refusal {
  none,
  empty,           // below 44 bytes
  too_large,       // 2 GB or more
  not_wav,         // no RIFF/WAVE header
  truncated,       // a chunk declares more than the file holds
  no_audio,        // no data chunk, data before fmt, empty data
  not_pcm16,       // not 16-bit PCM, mono or stereo
  rate,            // neither 44100 nor 48000 Hz
  no_whole_frame,  // less data than one frame
};

// The size check alone, made before the file is mapped.
wav_refusal check_wav_size(std::uint64_t size);

// The whole file checked: its size, the header, the walk and the format. On `none`, `info` holds
// the format and the data, cut to a whole number of frames.
wav_refusal accept_wav(std::span<const std::uint8_t> image, wav_info* info);

// The message the command records for a refusal (all ENTRADA_ILEGIVEL, HRESULT 0); empty for
// `none`.
const char* wav_refusal_message(wav_refusal refusal);

}  // namespace vortaline::media
