// The converter's command-line grammar.
#include "media/midia_arguments.h"

#include <gtest/gtest.h>

#include <vector>

namespace vortaline::media {
namespace {

// Converts each argument to the system's string type and fills `out`. Options that are not given
// keep the defaults of the `out` passed in, so the tests start from a fresh one.
parse_result parse(std::vector<std::string> args, midia_arguments& out) {
  return parse_midia_arguments(std::vector<os_string>(args.begin(), args.end()), out);
}

TEST(MidiaArguments, OptionValuesAcceptedAndRejected) {
  struct row {
    const char* text;
    bool ok;
    std::int32_t value;
  };
  // The accepted range is 0 to 100000000. Leading spaces and a sign are allowed, trailing
  // characters are not, and "-0" passes because its value is 0. The twenty-digit number exceeds 64
  // bits and must be refused, not wrapped.
  const row rows[] = {
      {"0", true, 0},          {"+7", true, 7},         {"100000000", true, 100000000},
      {"  42", true, 42},      {"-0", true, 0},         {"-1", false, 0},
      {"100000001", false, 0}, {"99999999999999999999", false, 0},
      {"", false, 0},          {"+", false, 0},         {"12a", false, 0},
      {"12 ", false, 0},       {"0x10", false, 0},      {" ", false, 0},
  };
  for (const auto& r : rows) {
    // Starts from a number outside the accepted range, so a call that reports success without
    // storing a value is noticed.
    std::int32_t v = -5;
    EXPECT_EQ(parse_option_value(r.text, v), r.ok) << r.text;
    if (r.ok) {
      EXPECT_EQ(v, r.value) << r.text;
    }
  }
}

TEST(MidiaArguments, OptionsAndPositionalsInAnyOrder) {
  midia_arguments a;
  ASSERT_TRUE(parse({"--video", "--kbps-video", "800", "in.mp4", "--hardware", "out.mp4", "--lado", "720",
                     "--cancelar-por-stdin", "--prazo", "+7", "--lado", "480"},
                    a)
                  .ok);
  EXPECT_EQ(a.command, "--video");
  ASSERT_EQ(a.positional_count, 2);
  EXPECT_EQ(a.positional[0], "in.mp4");
  EXPECT_EQ(a.positional[1], "out.mp4");
  EXPECT_TRUE(a.kbps_video_present);
  EXPECT_EQ(a.kbps_video, 800);
  EXPECT_TRUE(a.lado_present);
  EXPECT_EQ(a.lado, 480) << "a later occurrence overrides";
  EXPECT_EQ(a.kbps_audio, 96);
  EXPECT_FALSE(a.kbps_present);
  // Both bit rates read 96 although neither was given. The presence flag is what tells a default
  // from a value the user typed.
  EXPECT_EQ(a.kbps, 96);
  EXPECT_EQ(a.prazo, 7);
  EXPECT_TRUE(a.hardware);
  EXPECT_TRUE(a.cancel_by_stdin);
}

TEST(MidiaArguments, ErrorsNameTheOffendingArgument) {
  struct row {
    std::vector<std::string> args;
    const char* named;
  };
  // A bad or missing value is reported under the option's name, not the value's. Four positionals
  // fit after the command, so the fifth is named and the sixth is never reached. Names are
  // case-sensitive, and "--hardware=1" is not split at the sign.
  const std::vector<row> rows = {
      {{"--info", "a", "--prazo"}, "--prazo"},
      {{"--info", "a", "--prazo", "-1"}, "--prazo"},
      {{"--info", "a", "--prazo", "100000001"}, "--prazo"},
      {{"--info", "a", "--kbps", "abc"}, "--kbps"},
      {{"--info", "--desconhecida", "a"}, "--desconhecida"},
      {{"--info", "a", "--Prazo", "1"}, "--Prazo"},
      {{"--info", "1", "2", "3", "4", "5", "6"}, "5"},
      {{"--info", "a", "--hardware=1"}, "--hardware=1"},
  };
  for (const auto& r : rows) {
    midia_arguments a;
    parse_result p = parse(r.args, a);
    EXPECT_FALSE(p.ok) << r.named;
    EXPECT_EQ(p.bad_argument, r.named);
  }
}

TEST(MidiaArguments, AValueMayLookLikeAnything) {
  midia_arguments a;
  // The value of a value option is consumed with it, even when it begins with "--".
  parse_result p = parse({"--info", "--prazo", "--kbps"}, a);
  EXPECT_FALSE(p.ok);
  // "--kbps" was taken as the value of "--prazo" and is not a number, so the error belongs to
  // "--prazo" and not to a "--kbps" lacking its value.
  EXPECT_EQ(p.bad_argument, "--prazo");
  ASSERT_TRUE(parse({"--info", "-", "--quantas", "3"}, a).ok);
  EXPECT_EQ(a.positional[0], "-") << "a single dash is positional";
  EXPECT_EQ(a.quantas, 3);
}

}  // namespace
}  // namespace vortaline::media
