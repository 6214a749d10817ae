/*
 * Both directions work on 24-bit groups, three bytes against four characters. The encoder indexes
 * the alphabet string, and the decoder looks bytes up in a table built from that same string at
 * compile time, so the two stay in step. The caller supplies the output in both cases, but only
 * the decoder checks its room.
 */
#include "common/base64.h"

namespace vortaline {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Negative, so that no role can be mistaken for a value 0-63.
constexpr int skip = -1;
constexpr int pad = -2;
constexpr int bad = -3;

// The role of each byte: its value 0-63, white space, padding or invalid.
struct decode_table {
  int value[256];
  constexpr decode_table() : value{} {
    for (int& v : value) v = bad;
    for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(alphabet[i])] = i;
    for (unsigned char c : {'\t', '\n', '\r', ' '}) value[c] = skip;
    value[static_cast<unsigned char>('=')] = pad;
  }
};
constexpr decode_table table;

}  // namespace

std::size_t base64_encode(std::span<const std::uint8_t> in, char* out) {
  std::size_t o = 0;
  std::size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    std::uint32_t group = static_cast<std::uint32_t>(in[i]) << 16 | static_cast<std::uint32_t>(in[i + 1]) << 8 | in[i + 2];
    out[o++] = alphabet[group >> 18 & 63];
    out[o++] = alphabet[group >> 12 & 63];
    out[o++] = alphabet[group >> 6 & 63];
    out[o++] = alphabet[group & 63];
  }
  std::size_t left = in.size() - i;
  if (left > 0) {
    // The missing bytes count as zero bits: the single byte 0x4D gives 19 and 16, hence "TQ==".
    std::uint32_t group = static_cast<std::uint32_t>(in[i]) << 16;
    if (left == 2) group |= static_cast<std::uint32_t>(in[i + 1]) << 8;
    out[o++] = alphabet[group >> 18 & 63];
    out[o++] = alphabet[group >> 12 & 63];
    out[o++] = left == 2 ? alphabet[group >> 6 & 63] : '=';
    out[o++] = '=';
  }
  return o;
}

bool base64_decode(std::span<const std::uint8_t> text, std::span<std::uint8_t> out, std::size_t* length) {
  std::size_t o = 0;
  std::uint32_t group = 0;
  int data = 0;     // data characters of the unfinished group
  int padding = 0;  // "=" seen
  for (std::uint8_t c : text) {
    int v = table.value[c];
    if (v == skip) continue;
    if (v == bad) return false;
    if (v == pad) {
      ++padding;
      continue;
    }
    if (padding > 0) return false;
    group = group << 6 | static_cast<std::uint32_t>(v);
    if (++data == 4) {
      // o never exceeds out.size(), so the subtraction cannot wrap. On failure, earlier groups
      // stay written and *length is untouched.
      if (out.size() - o < 3) return false;
      out[o++] = static_cast<std::uint8_t>(group >> 16);
      out[o++] = static_cast<std::uint8_t>(group >> 8);
      out[o++] = static_cast<std::uint8_t>(group);
      group = 0;
      data = 0;
    }
  }
  // A lone character carries six bits, too few for a byte. "TQ" and "TQ==" pass; "TQ=" and a bare
  // "=" do not.
  if (data == 1 || padding >= 3 || (padding > 0 && data + padding != 4)) return false;
  if (data > 1) {
    std::size_t extra = static_cast<std::size_t>(data - 1);
    if (out.size() - o < extra) return false;
    // Moves the first byte up to bits 16-23, where a full group has it: "TQ" gives 1232, shifted
    // by 12, and 77 comes out.
    group <<= 6 * (4 - data);
    out[o++] = static_cast<std::uint8_t>(group >> 16);
    if (data == 3) out[o++] = static_cast<std::uint8_t>(group >> 8);
  }
  *length = o;
  return true;
}

}  // namespace vortaline
