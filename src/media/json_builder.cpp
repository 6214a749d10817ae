/*
 * Builds JSON text piece by piece in the buffer of the caller's json_builder. The append functions
 * all end in append_bytes, which alone grows the buffer, copies and puts the closing NUL back. The
 * test flag is shared by all builders, so the next growth of whichever comes first uses it up.
 */
#include "media/json_builder.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/fixed_text.h"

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

void append_bytes(json_builder& json, const char* bytes, std::size_t count) {
  if (json.length + count + 1 > json.capacity) {
    // Doubling keeps reallocations rare: with length 500, count 20 and capacity 512, 521 bytes are
    // needed (one for the NUL), so wanted becomes 1024.
    std::size_t wanted = json.capacity == 0 ? first_capacity : json.capacity;
    while (json.length + count + 1 > wanted) wanted *= 2;
    char* bigger = static_cast<char*>(grow(json.data, wanted));
    // A failed realloc leaves the old block valid, so data, length and capacity must stay
    // untouched here.
    if (!bigger) return;
    json.data = bigger;
    json.capacity = wanted;
  }
  std::memcpy(json.data + json.length, bytes, count);
  json.length += count;
  json.data[json.length] = '\0';
}
}  // namespace

void json_builder_fail_next_growth_for_tests() { fail_next_growth = true; }

void json_append(json_builder& json, const char* text) { append_bytes(json, text, std::strlen(text)); }

void json_appendf(json_builder& json, const char* format, ...) {
  char area[format_area];
  va_list args;
  va_start(args, format);
  const std::size_t length = vformat_clipped(area, sizeof area, format, args);
  va_end(args);
  if (length == 0) return;
  append_bytes(json, area, length);
}

void json_append_string(json_builder& json, const char* utf8) {
  json_append(json, "\"");
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p; ++p) {
    if (*p == '"' || *p == '\\') {
      char escaped[2] = {'\\', static_cast<char>(*p)};
      append_bytes(json, escaped, 2);
    } else if (*p < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", *p);
      append_bytes(json, escaped, 6);
    } else {
      append_bytes(json, reinterpret_cast<const char*>(p), 1);
    }
  }
  json_append(json, "\"");
}

void json_field_string(json_builder& json, const char* key, const char* value) {
  json_appendf(json, "\"%s\":", key);
  json_append_string(json, value);
  json_append(json, ",");
}

}  // namespace vortaline::media
