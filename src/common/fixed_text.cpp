#include "common/fixed_text.h"

#include <cstdio>

#include "common/text.h"

namespace vortaline {
namespace {

struct writer {
  char16_t* buffer;
  std::size_t capacity;
  std::size_t length = 0;

  void put(char16_t c) {
    // Keeps length at most capacity - 1, so the final NUL has room: with capacity 4, three units
    // are stored.
    if (length + 1 < capacity) buffer[length++] = c;
  }
  void put(std::u16string_view s) {
    for (char16_t c : s) put(c);
  }
};

void put_number(writer& out, std::uint64_t value, unsigned base, bool upper, std::size_t width, char16_t pad) {
  // A 64-bit value needs at most 20 decimal digits. They come out lowest first and are written
  // back in reverse.
  char16_t digits[24];
  std::size_t n = 0;
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  do {
    digits[n++] = static_cast<char16_t>(set[value % base]);
    value /= base;
  } while (value != 0);
  for (std::size_t k = n; k < width; ++k) out.put(pad);
  while (n > 0) out.put(digits[--n]);
}

}  // namespace

std::size_t format_u16_args(char16_t* buffer, std::size_t capacity, std::u16string_view format,
                            const text_arg* args, std::size_t count) {
  if (capacity == 0) return 0;
  writer out{buffer, capacity};
  std::size_t next = 0;
  for (std::size_t k = 0; k < format.size(); ++k) {
    char16_t c = format[k];
    if (c != u'%' || k + 1 >= format.size()) {
      out.put(c);
      continue;
    }
    ++k;
    if (format[k] == u'%') {
      out.put(u'%');
      continue;
    }
    char16_t pad = u' ';
    std::size_t width = 0;
    if (format[k] == u'0') {
      pad = u'0';
      ++k;
    }
    while (k < format.size() && format[k] >= u'0' && format[k] <= u'9') width = width * 10 + (format[k++] - u'0');
    while (k < format.size() && format[k] == u'l') ++k;
    if (k >= format.size()) break;
    char16_t conv = format[k];
    // With no argument left the text ends here; what was written before stays.
    if (next >= count) break;
    const text_arg& a = args[next++];
    std::uint64_t number = a.type == text_arg::kind::number_signed ? static_cast<std::uint64_t>(a.i) : a.u;
    switch (conv) {
      case u's':
        if (a.type == text_arg::kind::u16) out.put(a.u16);
        else if (a.type == text_arg::kind::u8) out.put(utf8_to_utf16_lossy(a.u8));
        break;
      case u'd':
        if (a.type == text_arg::kind::number_signed && a.i < 0) {
          out.put(u'-');
          // Negating as unsigned also covers the smallest 64-bit value, whose magnitude a signed
          // type cannot hold.
          number = 0 - static_cast<std::uint64_t>(a.i);
        }
        put_number(out, number, 10, false, width, pad);
        break;
      case u'u':
        put_number(out, number, 10, false, width, pad);
        break;
      case u'X':
      case u'x':
        put_number(out, number, 16, conv == u'X', width, pad);
        break;
      default:
        out.put(u'%');
        out.put(conv);
        break;
    }
  }
  buffer[out.length] = 0;
  return out.length;
}

std::size_t vformat_clipped(char* buffer, std::size_t capacity, const char* format, va_list args) {
  if (capacity == 0) return 0;
  const int n = std::vsnprintf(buffer, capacity, format, args);
  if (n < 0) {
    buffer[0] = '\0';
    return 0;
  }
  return static_cast<std::size_t>(n) < capacity ? static_cast<std::size_t>(n) : capacity - 1;
}

std::size_t format_clipped(char* buffer, std::size_t capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::size_t length = vformat_clipped(buffer, capacity, format, args);
  va_end(args);
  return length;
}

}  // namespace vortaline
