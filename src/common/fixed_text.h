#pragma once
// Texts whose length limit is behaviour: formatted into a fixed buffer whose last unit is
// forced to NUL, so an over-long text is cut and never overruns (snprintf semantics).
//
// Wide (UTF-16) texts are for message boxes and command lines. The format language is the small
// part of printf that the program's texts use:
//   %ls  a UTF-16 string (const char16_t*, or std::u16string_view)
//   %s   a UTF-8 string, widened
//   %u %d %lu %llu  decimal numbers;  %08X %X  upper-case hexadecimal;  %%  a percent sign
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vortaline {

// Narrow (UTF-8) texts, in printf's own format language: formatted into buffer[0..capacity), cut
// to capacity - 1 bytes and NUL-terminated. Returns the length kept; a format error keeps an
// empty text, and a capacity of 0 writes nothing.
std::size_t vformat_clipped(char* buffer, std::size_t capacity, const char* format, va_list args);
std::size_t format_clipped(char* buffer, std::size_t capacity, const char* format, ...)
    __attribute__((format(gnu_printf, 3, 4)));

struct text_arg {
  enum class kind { u16, u8, number_unsigned, number_signed } type;
  std::u16string_view u16;
  std::string_view u8;
  std::uint64_t u = 0;
  std::int64_t i = 0;

  text_arg(const char16_t* s) : type(kind::u16), u16(s ? s : u"") {}
  text_arg(std::u16string_view s) : type(kind::u16), u16(s) {}
  text_arg(const std::u16string& s) : type(kind::u16), u16(s) {}
  text_arg(const char* s) : type(kind::u8), u8(s ? s : "") {}
  text_arg(std::string_view s) : type(kind::u8), u8(s) {}
  text_arg(const std::string& s) : type(kind::u8), u8(s) {}
  text_arg(unsigned v) : type(kind::number_unsigned), u(v) {}
  text_arg(unsigned long v) : type(kind::number_unsigned), u(v) {}
  text_arg(unsigned long long v) : type(kind::number_unsigned), u(v) {}
  text_arg(int v) : type(kind::number_signed), i(v) {}
  text_arg(long v) : type(kind::number_signed), i(v) {}
  text_arg(long long v) : type(kind::number_signed), i(v) {}
};

// Formats into buffer[0..capacity) and returns the length written (without the NUL).
// A capacity of 0 writes nothing.
std::size_t format_u16_args(char16_t* buffer, std::size_t capacity, std::u16string_view format,
                            const text_arg* args, std::size_t count);

template <typename... Args>
std::size_t format_u16(char16_t* buffer, std::size_t capacity, std::u16string_view format,
                       const Args&... args) {
  const text_arg list[] = {text_arg(args)..., text_arg(u"")};
  return format_u16_args(buffer, capacity, format, list, sizeof...(Args));
}

}  // namespace vortaline
