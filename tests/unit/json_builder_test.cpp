// The JSON writer of the probe and information lines.
#include "media/json_builder.h"

#include <gtest/gtest.h>

#include <string>

namespace vortaline::media {
namespace {

TEST(JsonBuilder, StringsEscapeQuoteBackslashAndControlBytesOnly) {
  json_builder j;
  j.append_string("a\"b\\c\nd\x01\x7f\xc3\xa9");
  EXPECT_EQ(std::string(j.data()), "\"a\\\"b\\\\c\\u000ad\\u0001\x7f\xc3\xa9\"");
}

TEST(JsonBuilder, FieldsAndFormats) {
  json_builder j;
  j.append("{");
  j.field_string("codec", "H264");
  j.appendf("\"fps\":%.3f}", 29.97);
  EXPECT_EQ(std::string(j.data()), "{\"codec\":\"H264\",\"fps\":29.970}");
}

TEST(JsonBuilder, GrowthAndItsFailure) {
  json_builder j;
  j.append("x");
  EXPECT_EQ(j.capacity(), 512u);
  std::string big(600, 'y');
  j.append(big.c_str());
  EXPECT_EQ(j.capacity(), 1024u);
  // A formatted piece is cut to 1023 bytes.
  std::string huge(2000, 'z');
  j.appendf("%s", huge.c_str());
  EXPECT_EQ(j.size(), 1u + 600u + 1023u);
  // When the buffer cannot grow, the text that did not fit is dropped.
  json_builder k;
  k.append("ok");
  json_builder_fail_next_growth_for_tests();
  k.append(big.c_str());
  EXPECT_EQ(std::string(k.data()), "ok");
  k.append("!");
  EXPECT_EQ(std::string(k.data()), "ok!");
}

}  // namespace
}  // namespace vortaline::media
