#pragma once
// A printf format filled in, for expecting a message whose text comes from a table of formats.
#include <cstdarg>
#include <cstdio>
#include <string>

namespace vortaline::media {

inline __attribute__((format(printf, 1, 2))) std::string formatted(const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return n < 0 ? std::string() : std::string(text);
}

}  // namespace vortaline::media
