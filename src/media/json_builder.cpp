#include "media/json_builder.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace vortaline::media {
namespace {
constexpr std::size_t first_capacity = 512;
constexpr std::size_t format_area = 1024;
bool fail_next_growth = false;

void* grow(void* old, std::size_t size) {
  if (fail_next_growth) {
    fail_next_growth = false;
    return nullptr;
  }
  return std::realloc(old, size);
}
}  // namespace

void json_builder_fail_next_growth_for_tests() { fail_next_growth = true; }

void json_builder::append_bytes(const char* bytes, std::size_t count) {
  if (length_ + count + 1 > capacity_) {
    std::size_t wanted = capacity_ == 0 ? first_capacity : capacity_;
    while (length_ + count + 1 > wanted) wanted *= 2;
    char* bigger = static_cast<char*>(grow(data_, wanted));
    if (!bigger) return;
    data_ = bigger;
    capacity_ = wanted;
  }
  std::memcpy(data_ + length_, bytes, count);
  length_ += count;
  data_[length_] = '\0';
}

void json_builder::append(const char* text) { append_bytes(text, std::strlen(text)); }

void json_builder::appendf(const char* format, ...) {
  char area[format_area];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(area, sizeof area, format, args);
  va_end(args);
  if (n <= 0) return;
  append_bytes(area, static_cast<std::size_t>(n) < format_area ? static_cast<std::size_t>(n) : format_area - 1);
}

void json_builder::append_string(const char* utf8) {
  append("\"");
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p; ++p) {
    if (*p == '"' || *p == '\\') {
      char escaped[2] = {'\\', static_cast<char>(*p)};
      append_bytes(escaped, 2);
    } else if (*p < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", *p);
      append_bytes(escaped, 6);
    } else {
      append_bytes(reinterpret_cast<const char*>(p), 1);
    }
  }
  append("\"");
}

void json_builder::field_string(const char* key, const char* value) {
  appendf("\"%s\":", key);
  append_string(value);
  append(",");
}

}  // namespace vortaline::media
