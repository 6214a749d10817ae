// The JPEG decoder on buffers too short for libjpeg: the library's refusal comes back as a
// damaged header instead of a jump through an unset buffer.
#include <gtest/gtest.h>

#include "media/platform/image_decoders_linux.h"

namespace vortaline::media {
namespace {

TEST(JpegDecoder, BuffersTooShortForTheLibraryAreADamagedHeader) {
  const std::vector<std::uint8_t> inputs[] = {{}, {0xFF}, {0xFF, 0xD8}, {0xFF, 0xD8, 0xFF}};
  for (const auto& input : inputs) {
    std::unique_ptr<image_decoder> decoder;
    EXPECT_EQ(open_jpeg_decoder(std::make_shared<const std::vector<std::uint8_t>>(input), &decoder),
              wincodec_err_badheader)
        << input.size() << " bytes";
    EXPECT_FALSE(decoder);
  }
}

}  // namespace
}  // namespace vortaline::media
