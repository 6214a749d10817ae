#pragma once
// The small JSON writer of the probe and information lines: a growable byte buffer. When the
// buffer cannot grow, the text that did not fit is dropped without an error.
#include <cstddef>
#include <cstdlib>

namespace vortaline::media {

class json_builder {
 public:
  json_builder() = default;
  json_builder(const json_builder&) = delete;
  json_builder& operator=(const json_builder&) = delete;
  ~json_builder() { std::free(data_); }

  // Appends a NUL-terminated byte string.
  void append(const char* text);
  // Formats (printf rules) into 1024 bytes, cut to 1023, and appends a non-empty result.
  void appendf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Appends a JSON string: quote and backslash escaped, bytes below 0x20 as \u00xx, every
  // other byte as it is.
  void append_string(const char* utf8);
  // "\"key\":" + the string value + ",".
  void field_string(const char* key, const char* value);

  const char* data() const { return data_ ? data_ : ""; }
  std::size_t size() const { return length_; }
  std::size_t capacity() const { return capacity_; }

 private:
  void append_bytes(const char* bytes, std::size_t count);
  char* data_ = nullptr;
  std::size_t length_ = 0;
  std::size_t capacity_ = 0;
};

// For tests: make the next growth fail.
void json_builder_fail_next_growth_for_tests();

}  // namespace vortaline::media
