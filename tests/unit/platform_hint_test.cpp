// The edition table behind the hint that ends every message about a missing component.
#include <gtest/gtest.h>

#include "media/platform/loading.h"

namespace vortaline::media {
namespace {

TEST(PlatformHint, NEditionProductTypes) {
  for (unsigned long t : {5ul, 16ul, 27ul, 49ul, 98ul, 122ul, 202ul}) EXPECT_TRUE(is_n_product_type(t)) << t;
  for (unsigned long t : {0ul, 4ul, 48ul, 101ul, 121ul, 203ul}) EXPECT_FALSE(is_n_product_type(t)) << t;
  EXPECT_STREQ(platform_hint(), update_hint) << "this platform is never an N edition";
}

}  // namespace
}  // namespace vortaline::media
