#pragma once
// The small JSON writer of the probe and information lines: a growable byte buffer. When the
// buffer cannot grow, the text that did not fit is dropped without an error.
#include <cstddef>
#include <cstdlib>

namespace vortaline::media {

struct json_builder {
  json_builder() = default;
  json_builder(const json_builder&) = delete;
  json_builder& operator=(const json_builder&) = delete;
  ~json_builder() { std::free(data); }

  char* data = nullptr;  // NUL-terminated once anything was appended
  std::size_t length = 0;
  std::size_t capacity = 0;

  const char* text() const { return data ? data : ""; }
};

// Appends a NUL-terminated byte string.
void json_append(json_builder& json, const char* text);
// Formats (printf rules) into 1024 bytes, cut to 1023, and appends a non-empty result.
void json_appendf(json_builder& json, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Appends a JSON string: quote and backslash escaped, bytes below 0x20 as \u00xx, every other
// byte as it is.
void json_append_string(json_builder& json, const char* utf8);
// "\"key\":" + the string value + ",".
void json_field_string(json_builder& json, const char* key, const char* value);

// For tests: make the next growth fail.
void json_builder_fail_next_growth_for_tests();

}  // namespace vortaline::media
