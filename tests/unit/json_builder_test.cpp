// The JSON writer of the probe and information lines.
#include "media/json_builder.h"

#include <gtest/gtest.h>

#include <string>

namespace vortaline::media {
namespace {

TEST(JsonBuilder, StringsEscapeQuoteBackslashAndControlBytesOnly) {
  json_builder j;
  json_append_string(j, "a\"b\\c\nd\x01\x7f\xc3\xa9");
  EXPECT_EQ(std::string(j.text()), "\"a\\\"b\\\\c\\u000ad\\u0001\x7f\xc3\xa9\"");
}

TEST(JsonBuilder, FieldsAndFormats) {
  json_builder j;
  EXPECT_STREQ(j.text(), "");
  json_append(j, "{");
  json_field_string(j, "codec", "H264");
  json_appendf(j, "\"fps\":%.3f}", 29.97);
  EXPECT_EQ(std::string(j.text()), "{\"codec\":\"H264\",\"fps\":29.970}");
}

TEST(JsonBuilder, GrowthAndItsFailure) {
  json_builder j;
  json_append(j, "x");
  EXPECT_EQ(j.capacity, 512u);
  std::string big(600, 'y');
  json_append(j, big.c_str());
  EXPECT_EQ(j.capacity, 1024u);
  // A formatted piece is cut to 1023 bytes.
  std::string huge(2000, 'z');
  json_appendf(j, "%s", huge.c_str());
  EXPECT_EQ(j.length, 1u + 600u + 1023u);
  EXPECT_EQ(j.capacity, 2048u);
  // When the buffer cannot grow, the text that did not fit is dropped.
  json_builder k;
  json_append(k, "ok");
  json_builder_fail_next_growth_for_tests();
  json_append(k, big.c_str());
  EXPECT_EQ(std::string(k.text()), "ok");
  json_append(k, "!");
  EXPECT_EQ(std::string(k.text()), "ok!");
}

}  // namespace
}  // namespace vortaline::media
