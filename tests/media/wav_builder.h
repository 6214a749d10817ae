#pragma once
// WAV files built chunk by chunk for the tests of the WAV input: well-formed ones, and ones with
// exactly the fault a test is about.
#include <cstdint>
#include <initializer_list>
#include <string>

namespace vortaline::media::testing {

inline void put_le(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A chunk: id, a declared size (the body's own length unless given), the body, and the pad byte
// after an odd body unless `pad` is false.
inline std::string wav_chunk(const std::string& id, const std::string& body, long long declared = -1, bool pad = true) {
  std::string c = id;
  put_le(c, declared < 0 ? body.size() : static_cast<std::uint64_t>(declared), 4);
  c += body;
  if (pad && (body.size() & 1)) c.push_back('\0');
  return c;
}

// A "fmt " body of 16 bytes, or of 40 with an extensible format's SubFormat tag.
inline std::string wav_fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                           int sub_format = -1) {
  std::string b;
  put_le(b, sub_format < 0 ? tag : 0xFFFE, 2);
  put_le(b, channels, 2);
  put_le(b, rate, 4);
  put_le(b, static_cast<std::uint64_t>(rate) * channels * bits / 8, 4);
  put_le(b, channels * bits / 8, 2);
  put_le(b, bits, 2);
  if (sub_format >= 0) {
    put_le(b, 22, 2);                 // extra bytes
    put_le(b, bits, 2);               // valid bits
    put_le(b, channels == 2 ? 3 : 4, 4);  // channel mask
    put_le(b, static_cast<std::uint16_t>(sub_format), 2);
    b += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  }
  return b;
}

// `frames` frames of 16-bit PCM: a saw tooth, the channels a little apart.
inline std::string wav_pcm(std::uint16_t channels, std::uint32_t frames) {
  std::string b;
  b.reserve(static_cast<std::size_t>(frames) * channels * 2);
  for (std::uint32_t i = 0; i < frames; ++i)
    for (std::uint16_t c = 0; c < channels; ++c) put_le(b, static_cast<std::uint16_t>((i % 200) * 150 + c * 900), 2);
  return b;
}

// "RIFF", its size, "WAVE" and the chunks.
inline std::string wav_file(std::initializer_list<std::string> chunks) {
  std::string body;
  for (const auto& c : chunks) body += c;
  std::string w = "RIFF";
  put_le(w, body.size() + 4, 4);
  w += "WAVE";
  return w + body;
}

// A plain 16-bit PCM WAV.
inline std::string pcm_wav(std::uint16_t channels, std::uint32_t rate, std::uint32_t frames) {
  return wav_file({wav_chunk("fmt ", wav_fmt(1, channels, rate, 16)), wav_chunk("data", wav_pcm(channels, frames))});
}

}  // namespace vortaline::media::testing
