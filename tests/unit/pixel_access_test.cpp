#include "media/picture/pixel_access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/picture/convert_picture.h"
#include "picture_test_buffers.h"

namespace vortaline::picture {
namespace {

using testing::guarded_bytes;
using testing::memory_buffer;

delivered_frame nv12(std::uint32_t width, std::uint32_t height, std::int32_t stride) {
  return testing::nv12_frame(width, height, stride);
}

TEST(ChromaPlaneOffset, FindsTheChromaAfterThePaddedOrThePlainLumaPlane) {
  struct length_case {
    std::uint32_t height;
    std::int32_t pitch;
    std::size_t rows_of_length;  // usable length in rows of `pitch`; 0: not known
    std::int64_t chroma_row;     // −1: too small
  } cases[] = {
      {1080, 1920, 1632, 1088},  // luma padded to 1088 rows
      {1080, 2048, 1632, 1088},
      {1080, 1920, 1620, 1080},  // tightly stacked
      {1080, 1920, 1700, 1080},  // longer than needed
      {1080, 1920, 1619, -1},
      {1080, 1920, 0, 1080},     // length unknown: not checked
      {1088, 1920, 1632, 1088},  // already a multiple of 16
      {1080, 0, 1632, -1},
      {1080, -1920, 1632, -1},
      {0, 1920, 1632, -1},
  };
  std::uint8_t* base = reinterpret_cast<std::uint8_t*>(0x10000);
  for (const length_case& k : cases) {
    const std::uint8_t* chroma = nullptr;
    std::size_t length = k.rows_of_length * static_cast<std::size_t>(k.pitch < 0 ? -k.pitch : k.pitch);
    std::uint32_t result = chroma_plane_offset(nv12(1920, k.height, k.pitch), k.pitch, base, length, chroma);
    if (k.chroma_row < 0) {
      EXPECT_EQ(result, buffer_too_small) << k.height << " rows, pitch " << k.pitch << ", " << k.rows_of_length;
    } else {
      EXPECT_EQ(result, 0u);
      EXPECT_EQ(chroma - base, k.chroma_row * k.pitch) << k.height << " rows, " << k.rows_of_length;
    }
  }
}

// A plain NV12 buffer holding black (Y 16, U = V = 128) with its chroma after `luma_rows` rows;
// every other byte is 16, so chroma looked for in the wrong place turns the picture green.
std::vector<std::uint8_t> black_nv12(std::uint32_t width, std::uint32_t height, std::uint32_t luma_rows,
                                     std::size_t total_rows) {
  std::vector<std::uint8_t> bytes(total_rows * width, 16);
  std::memset(bytes.data() + static_cast<std::size_t>(luma_rows) * width, 128, static_cast<std::size_t>(width) * ((height + 1) / 2));
  return bytes;
}

bool converts_to_black(memory_buffer& buffer, const delivered_frame& frame) {
  frame_converter c;
  c.out_width = 96;
  c.out_height = 54;
  if (!c.pixels.reserve(96 * 54 * 4) || !convert_picture(&buffer, frame, c)) return false;
  for (std::size_t i = 0; i < 96 * 54 * 4; i += 4) {
    if (c.pixels.data()[i] != 0 || c.pixels.data()[i + 1] != 0 || c.pixels.data()[i + 2] != 0) return false;
  }
  return true;
}

TEST(PixelAccess, PlainBuffersWithPaddedAndPlainLumaPlanes) {
  std::vector<std::uint8_t> padded = black_nv12(1920, 1080, 1088, 1632);
  memory_buffer a(padded.data(), padded.size());
  EXPECT_TRUE(converts_to_black(a, nv12(1920, 1080, 1920)));
  EXPECT_EQ(a.held, 0);

  std::vector<std::uint8_t> plain = black_nv12(1920, 1080, 1080, 1620);
  memory_buffer b(plain.data(), plain.size());
  EXPECT_TRUE(converts_to_black(b, nv12(1920, 1080, 1920)));
  EXPECT_EQ(b.held, 0);
}

TEST(PixelAccess, AStrideTheBufferCannotHoldFallsBackToTightRows) {
  std::vector<std::uint8_t> plain = black_nv12(1920, 1080, 1080, 1620);
  for (std::int32_t stride : {4096, 100, -1920, 0}) {
    memory_buffer buffer(plain.data(), plain.size());
    EXPECT_TRUE(converts_to_black(buffer, nv12(1920, 1080, stride))) << "stride " << stride;
  }
}

TEST(PixelAccess, APlainBufferShorterThanItsRowsIsUnreadableAndNeverReadPastItsEnd) {
  // NV12 64 × 31 needs 64 × (31 + 16) bytes; RGB32 bottom-up 9 × 5 needs 36 × 5.
  struct short_case {
    delivered_frame frame;
    std::size_t needed;
  } cases[] = {
      {nv12(64, 31, 64), 64 * 47},
      {nv12(64, 31, 80), 64 * 47},
      {testing::rgb_frame(9, 5, -36), 36 * 5},
  };
  for (const short_case& k : cases) {
    for (std::size_t length : {k.needed - 1, k.needed / 2, std::size_t{1}}) {
      guarded_bytes bytes(length);
      std::memset(bytes.data(), 0, length);
      memory_buffer buffer(bytes.data(), length);
      frame_converter c;
      c.out_width = 7;
      c.out_height = 3;
      ASSERT_TRUE(c.pixels.reserve(7 * 3 * 4));
      EXPECT_FALSE(convert_picture(&buffer, k.frame, c)) << "length " << length;
      EXPECT_EQ(buffer.held, 0) << "unlocked again";
    }
    // Exactly long enough: converted, every byte read lies inside (the next page is not readable).
    guarded_bytes bytes(k.needed);
    std::memset(bytes.data(), 0, k.needed);
    memory_buffer buffer(bytes.data(), k.needed);
    frame_converter c;
    c.out_width = 70;
    c.out_height = 33;
    ASSERT_TRUE(c.pixels.reserve(70 * 33 * 4));
    EXPECT_TRUE(convert_picture(&buffer, k.frame, c));
  }
}

TEST(PixelAccess, TakesTheStrongestFormThatDescribesThePicture) {
  // 16 × 8 NV12 black at the start of the memory, green garbage (all 16) after it.
  std::vector<std::uint8_t> bytes = black_nv12(16, 8, 8, 40);
  delivered_frame frame = nv12(16, 8, 16);

  // Locked rows with a length: used.
  memory_buffer with_length(bytes.data(), 16 * 12);
  with_length.rows_with_length = true;
  with_length.scanline0 = bytes.data();
  with_length.pitch = 16;
  EXPECT_TRUE(converts_to_black(with_length, frame));
  EXPECT_EQ(with_length.plain_locks, 0);
  EXPECT_EQ(with_length.held, 0);

  // A 2-D lock whose pitch is too small for the width: the plain bytes instead.
  memory_buffer narrow(bytes.data(), 16 * 12);
  narrow.rows = true;
  narrow.scanline0 = bytes.data();
  narrow.pitch = 8;
  EXPECT_TRUE(converts_to_black(narrow, frame));
  EXPECT_EQ(narrow.plain_locks, 1);
  EXPECT_EQ(narrow.held, 0);

  // NV12 rows stored bottom-up cannot be: the plain bytes instead.
  memory_buffer upside(bytes.data(), 16 * 12);
  upside.rows = true;
  upside.scanline0 = bytes.data() + 16 * 7;
  upside.pitch = -16;
  EXPECT_TRUE(converts_to_black(upside, frame));
  EXPECT_EQ(upside.plain_locks, 1);

  // A failed lock of every form: unreadable.
  memory_buffer failing(bytes.data(), 16 * 12);
  failing.rows_with_length = true;
  failing.scanline0 = bytes.data();
  failing.pitch = 16;
  failing.fail_locks = true;
  EXPECT_FALSE(converts_to_black(failing, frame));
  EXPECT_EQ(failing.held, 0);

  // No buffer at all.
  frame_converter c;
  c.out_width = c.out_height = 4;
  ASSERT_TRUE(c.pixels.reserve(64));
  EXPECT_FALSE(convert_picture(nullptr, frame, c));
}

TEST(PixelAccess, LockedRowsWithALengthMustLieInsideTheBuffer) {
  std::vector<std::uint8_t> bytes(4 * 10 * 6, 0);
  delivered_frame rgb = testing::rgb_frame(10, 6, 40);
  struct rows_case {
    std::size_t length;
    std::ptrdiff_t scanline;  // from the buffer start
    std::int32_t pitch;
    bool readable;
  } cases[] = {
      {240, 0, 40, true},
      {240, 200, -40, true},    // bottom-up
      {239, 0, 40, false},      // the last row runs past the end
      {240, 160, -40, false},   // bottom-up, rows below the start
      {240, 240, 40, false},    // scan line 0 past the end
  };
  for (const rows_case& k : cases) {
    memory_buffer buffer(bytes.data(), k.length);
    buffer.rows_with_length = true;
    buffer.plain = false;
    buffer.scanline0 = bytes.data() + k.scanline;
    buffer.pitch = k.pitch;
    frame_converter c;
    c.out_width = 5;
    c.out_height = 3;
    ASSERT_TRUE(c.pixels.reserve(60));
    EXPECT_EQ(convert_picture(&buffer, rgb, c), k.readable) << "length " << k.length << " scan line " << k.scanline;
    EXPECT_EQ(buffer.held, 0);
  }
}

}  // namespace
}  // namespace vortaline::picture
