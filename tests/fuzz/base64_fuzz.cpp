// The strict Base64 decoder on arbitrary bytes: it never writes beyond its capacity, and what it
// accepts encodes back to the same text, once white space is left out and the padding completed
// (the last character may differ only in the bits the decoder ignores), and decodes again to the
// same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/base64.h"

namespace {

int value_of(char c) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t at = alphabet.find(c);
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the capacity, so results that just fit or just miss are reached.
  const std::size_t capacity = data[0];
  const std::span<const std::uint8_t> text(data + 1, size - 1);
  std::vector<std::uint8_t> out(capacity + 16, 0xA5);
  std::size_t length = 0;
  if (!vortaline::base64_decode(text, std::span<std::uint8_t>(out.data(), capacity), &length)) {
    for (std::size_t i = capacity; i < out.size(); ++i)
      if (out[i] != 0xA5) std::abort();
    return 0;
  }
  if (length > capacity) std::abort();
  for (std::size_t i = capacity; i < out.size(); ++i)
    if (out[i] != 0xA5) std::abort();

  std::string written;
  for (std::uint8_t c : text)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') written += static_cast<char>(c);
  while (written.size() % 4 != 0) written += '=';

  const std::span<const std::uint8_t> decoded(out.data(), length);
  std::string again(vortaline::base64_encoded_length(length), '\0');
  if (vortaline::base64_encode(decoded, again.data()) != again.size()) std::abort();
  if (again.size() != written.size()) std::abort();
  std::size_t data_end = again.find('=');
  if (data_end == std::string::npos) data_end = again.size();
  if (written.find('=') != (data_end == again.size() ? std::string::npos : data_end)) std::abort();
  for (std::size_t i = 0; i < again.size(); ++i) {
    if (again[i] == written[i]) continue;
    // Only the last data character of an unfinished group may differ, in its unused low bits.
    if (i + 1 != data_end || data_end % 4 == 0) std::abort();
    int unused = data_end % 4 == 2 ? 0x0F : 0x03;
    if ((value_of(again[i]) & ~unused) != (value_of(written[i]) & ~unused) || (value_of(again[i]) & unused) != 0)
      std::abort();
  }

  std::vector<std::uint8_t> round(length);
  std::size_t round_length = 0;
  if (!vortaline::base64_decode(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(again.data()), again.size()),
                                round, &round_length))
    std::abort();
  if (round_length != length || !std::equal(round.begin(), round.end(), decoded.begin())) std::abort();
  return 0;
}
