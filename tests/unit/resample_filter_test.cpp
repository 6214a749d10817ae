/*
 * Checks the tables build_filter makes for resizing one dimension: for each target position, a
 * first source pixel, a count and that many integer weights. Fixed cases pin the exact weights, by
 * area averaging for reductions of two or more and by interpolation between two pixels otherwise.
 * Random lengths then check what must hold throughout, that weights total 16384 and stay inside
 * the source. The last test covers reuse of a built filter and the length limits.
 */
#include "media/picture/resample_filter.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace vortaline::picture {
namespace {

// Reads only the position's own count, not taps, so the size of the result is itself part of what
// is compared.
std::vector<int> weights_of(const resample_filter& f, std::uint32_t position) {
  const std::int16_t* w = f.weights_at(position);
  return std::vector<int>(w, w + f.counts()[position]);
}

TEST(ResampleFilter, ReductionsOfTwoOrMoreAverageAreas) {
  resample_filter f;
  ASSERT_EQ(build_filter(f, 1920, 640, 0), 0);
  // taps is an upper bound on the counts: six here, though each position uses three pixels.
  EXPECT_EQ(f.taps, 6);
  for (std::uint32_t i : {0u, 1u, 320u, 639u}) {
    EXPECT_EQ(f.firsts()[i], static_cast<std::int32_t>(3 * i));
    EXPECT_EQ(weights_of(f, i), (std::vector<int>{5462, 5461, 5461})) << "position " << i;
  }

  // 3 → 1: each weight rounds to 5461; the missing unit goes to the first of the equal largest.
  ASSERT_EQ(build_filter(f, 3, 1, 0), 0);
  EXPECT_EQ(f.taps, 6);
  EXPECT_EQ(f.firsts()[0], 0);
  EXPECT_EQ(weights_of(f, 0), (std::vector<int>{5462, 5461, 5461}));

  // 5 → 2: overlaps 1, 1, 0.5 and 0.5, 1, 1 round to 6554, 6554, 3277: one unit too many, taken
  // from the first of the equal largest.
  ASSERT_EQ(build_filter(f, 5, 2, 0), 0);
  EXPECT_EQ(weights_of(f, 0), (std::vector<int>{6553, 6554, 3277}));
  // Position 1 covers source 2.5 to 5, so it shares pixel 2 with position 0, half each.
  EXPECT_EQ(f.firsts()[1], 2);
  EXPECT_EQ(weights_of(f, 1), (std::vector<int>{3277, 6553, 6554}));
}

TEST(ResampleFilter, SmallerRatiosInterpolateBetweenTwoPixels) {
  resample_filter f;
  ASSERT_EQ(build_filter(f, 640, 1280, 0), 0);
  EXPECT_EQ(f.taps, 2);
  // Position i samples source (i + 0.5) / 2 − 0.5.
  EXPECT_EQ(f.firsts()[0], 0);
  EXPECT_EQ(weights_of(f, 0), (std::vector<int>{16384, 0})) << "clamped at the left edge";
  EXPECT_EQ(f.firsts()[1], 0);
  // Position 1 samples 1.5 / 2 − 0.5 = 0.25, giving 0.75 × 16384 = 12288 to pixel 0 and 4096 to
  // pixel 1.
  EXPECT_EQ(weights_of(f, 1), (std::vector<int>{12288, 4096}));
  EXPECT_EQ(f.firsts()[2], 0);
  EXPECT_EQ(weights_of(f, 2), (std::vector<int>{4096, 12288}));
  EXPECT_EQ(f.firsts()[1279], 639);
  EXPECT_EQ(weights_of(f, 1279), (std::vector<int>{16384})) << "the last source pixel alone";

  // A start offset shifts every sample: chroma a quarter sample to the right.
  ASSERT_EQ(build_filter(f, 960, 1920, 0.25), 0);
  EXPECT_EQ(f.firsts()[0], 0);
  EXPECT_EQ(weights_of(f, 0), (std::vector<int>{16384, 0}));
  // Position 1 now samples 0.25 + 0.25 = 0.5, halfway between two pixels.
  EXPECT_EQ(weights_of(f, 1), (std::vector<int>{8192, 8192}));
}

TEST(ResampleFilter, WeightsAlwaysAddUpToOneAndStayInsideTheSource) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 random(7);
  resample_filter f;
  for (int n = 0; n < 400; ++n) {
    std::uint32_t s = 1 + random() % (n < 200 ? 50 : 5000);
    std::uint32_t t = 1 + random() % (n < 200 ? 50 : 5000);
    double offset = (random() % 2) ? 0.25 : 0;
    ASSERT_EQ(build_filter(f, s, t, offset), 0);
    for (std::uint32_t i = 0; i < t; ++i) {
      std::uint32_t count = f.counts()[i];
      ASSERT_GE(count, 1u);
      ASSERT_LE(count, static_cast<std::uint32_t>(f.taps));
      // This must come before the next check, where adding the unsigned count would turn a
      // negative first into a huge number.
      ASSERT_GE(f.firsts()[i], 0);
      ASSERT_LE(f.firsts()[i] + count, s) << s << " → " << t << " position " << i;
      int sum = 0;
      for (int w : weights_of(f, i)) {
        EXPECT_GE(w, 0);
        sum += w;
      }
      ASSERT_EQ(sum, 16384) << s << " → " << t << " position " << i;
    }
  }
}

TEST(ResampleFilter, IsKeptForTheSameLengthsAndRefusesLengthsOutOfRange) {
  resample_filter f;
  ASSERT_EQ(build_filter(f, 100, 30, 0), 0);
  const std::int16_t* weights = f.weights_at(0);
  // A changed weight survives a request with the same lengths and offset: nothing was rebuilt.
  const_cast<std::int16_t*>(weights)[0] = 1;
  ASSERT_EQ(build_filter(f, 100, 30, 0), 0);
  EXPECT_EQ(f.weights_at(0)[0], 1);
  ASSERT_EQ(build_filter(f, 100, 30, 0.25), 0);
  EXPECT_NE(f.weights_at(0)[0], 1) << "a new offset rebuilds";

  // Zero and 65537 are refused on either side; 65536 is the largest length accepted, as the calls
  // after the loop show.
  for (auto [s, t] : {std::pair{0u, 10u}, {10u, 0u}, {65537u, 10u}, {10u, 65537u}}) {
    EXPECT_EQ(build_filter(f, s, t, 0), -1) << s << " → " << t;
    EXPECT_EQ(f.source_length, 0u) << "the filter is cleared";
  }
  EXPECT_EQ(build_filter(f, 65536, 1, 0), 0);
  // An equal share is 16384 / 65536, a quarter of a unit, yet every source pixel still keeps its
  // place in the count.
  EXPECT_EQ(weights_of(f, 0).size(), 65536u);
  EXPECT_EQ(build_filter(f, 1, 65536, 0), 0);
}

}  // namespace
}  // namespace vortaline::picture
