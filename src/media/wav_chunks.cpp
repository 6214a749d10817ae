/*
 * Decides whether a WAV image held in memory can be converted, and where its samples lie.
 * accept_wav runs the checks from cheapest to most detailed: size, RIFF/WAVE ids, chunk walk,
 * format, whole frames. Each step relies on the one before it, since the size check is what makes
 * the header bytes readable. The first failure becomes a wav_refusal, which wav_refusal_message
 * turns into the user's text.
 */
#include "media/wav_chunks.h"

#include <cstring>

#include "media/system_texts.h"

namespace vortaline::media {
namespace {

constexpr std::uint64_t riff_header_size = 12;
constexpr std::uint64_t chunk_header_size = 8;
constexpr std::uint32_t fmt_min_size = 16;
constexpr std::uint32_t fmt_extensible_size = 40;
constexpr std::uint32_t format_pcm = 1;
constexpr std::uint32_t format_extensible = 0xFFFE;

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// Each byte is widened to unsigned before its shift; a top byte of 0x80 or more shifted by 24 as
// an int would reach the sign bit.
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The array type accepts only literals of four characters plus the terminator; the caller must
// have four readable bytes at `p`.
bool id_is(const std::uint8_t* p, const char (&id)[5]) { return std::memcmp(p, id, 4) == 0; }

}  // namespace

int parse_wav_chunks(const std::uint8_t* image, std::uint64_t length, wav_info* info) {
  *info = wav_info{};
  bool fmt_seen = false;
  std::uint64_t position = riff_header_size;
  // Testing the length first keeps the subtraction from wrapping on an image under 8 bytes. Inside
  // the loop a whole chunk header is readable and `body` is at most `length`, so `length - body`
  // cannot wrap either.
  while (length >= chunk_header_size && position <= length - chunk_header_size) {
    const std::uint8_t* chunk = image + position;
    const std::uint32_t size = le32(chunk + 4);
    const std::uint64_t body = position + chunk_header_size;
    // Handled before the size check below, because an oversized "data" chunk is shortened while
    // any other oversized chunk ends the walk as inconsistent.
    if (id_is(chunk, "data")) {
      info->data_offset = body;
      info->data_length = size <= length - body ? size : length - body;
      return !fmt_seen || info->data_length == 0 ? wav_walk_no_data : wav_walk_found;
    }
    if (size > length - body) return wav_walk_inconsistent;
    if (id_is(chunk, "fmt ")) {
      if (size < fmt_min_size) return wav_walk_inconsistent;
      const std::uint8_t* fmt = image + body;
      info->format_tag = le16(fmt);
      info->channels = le16(fmt + 2);
      info->sample_rate = le32(fmt + 4);
      info->bits_per_sample = le16(fmt + 14);
      // The 40-byte minimum keeps the read at offset 24 inside the chunk; a shorter extensible
      // "fmt " keeps the tag 0xFFFE, which accept_wav refuses.
      if (info->format_tag == format_extensible && size >= fmt_extensible_size) info->format_tag = le16(fmt + 24);
      fmt_seen = true;
    }
    // Chunks start on even offsets, so an odd size is followed by a pad byte: a size of 5 at body
    // 20 puts the next chunk at 26. If that pad is missing at the end of the file, `next` is
    // `length + 1` and the loop stops.
    const std::uint64_t next = body + size + (size & 1u);
    if (next <= position || next > length + 1) return wav_walk_inconsistent;
    position = next;
  }
  return wav_walk_no_data;
}

wav_refusal check_wav_size(std::uint64_t size) {
  if (size < wav_input_min_size) return wav_refusal::empty;
  if (size >= wav_input_size_limit) return wav_refusal::too_large;
  return wav_refusal::none;
}

wav_refusal accept_wav(std::span<const std::uint8_t> image, wav_info* info) {
  *info = wav_info{};
  if (wav_refusal r = check_wav_size(image.size()); r != wav_refusal::none) return r;
  if (!id_is(image.data(), "RIFF") || !id_is(image.data() + 8, "WAVE")) return wav_refusal::not_wav;
  switch (parse_wav_chunks(image.data(), image.size(), info)) {
    case wav_walk_found: break;
    case wav_walk_inconsistent: return wav_refusal::truncated;
    default: return wav_refusal::no_audio;
  }
  if (info->format_tag != format_pcm || info->bits_per_sample != 16 || info->channels < 1 || info->channels > 2)
    return wav_refusal::not_pcm16;
  if (info->sample_rate != 44100 && info->sample_rate != 48000) return wav_refusal::rate;
  // Two bytes per channel: 10 bytes of stereo data are cut to 8, and 3 bytes to 0, which is
  // refused just below.
  const std::uint64_t frame = info->channels * 2u;
  info->data_length -= info->data_length % frame;
  if (info->data_length == 0) return wav_refusal::no_whole_frame;
  return wav_refusal::none;
}

const char* wav_refusal_message(wav_refusal refusal) {
  switch (refusal) {
    case wav_refusal::none: return "";
    case wav_refusal::empty: return "o WAV de entrada está vazio";
    case wav_refusal::too_large:
      return "o WAV de entrada passa de 2 GB (cerca de 3 horas de áudio estéreo a 48 kHz), o limite deste conversor: "
             "divida a gravação em partes de até 3 horas e converta cada uma";
    case wav_refusal::not_wav: return "a entrada não é um arquivo WAV";
    case wav_refusal::truncated:
      return "o WAV de entrada está truncado ou corrompido (um bloco declara mais do que o arquivo tem)";
    case wav_refusal::no_audio: return "o WAV de entrada não tem dados de áudio";
    case wav_refusal::not_pcm16: return "o WAV de entrada precisa ser PCM de 16 bits, mono ou estéreo";
    case wav_refusal::rate: return platform_texts().aac_rate_refused;
    case wav_refusal::no_whole_frame: return "o WAV de entrada não tem uma amostra completa";
  }
  // Reached only by a value outside the enumeration.
  return "";
}

}  // namespace vortaline::media
