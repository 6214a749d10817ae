/*
 * Converts NV12 and RGB32 pictures held in memory to 32-bit pixels and checks colours, rotation,
 * row order and cropping on each code path the processor can run. Small pictures with known
 * contents show where every pixel should come from; random ones are then compared byte for byte
 * with the reference path. A converter has to be prepared with output size, rotation and path
 * before each change of picture, and it keeps its pixel buffer between pictures. The last test
 * compares a converter that shares its rows among threads with one that works alone.
 */
#include "media/picture/convert_picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "media/picture/picture_kernels.h"
#include "picture_test_buffers.h"

namespace vortaline::picture {
namespace {

using testing::fill_random;
using testing::guarded_bytes;
using testing::memory_buffer;
using testing::nv12_frame;
using testing::rgb_frame;

// The reference path comes first, and the random comparison relies on that: it takes the output of
// path 0 as the expected bytes. The others are added where kernels_for has kernels to offer.
std::vector<picture_path> runnable_paths() {
  std::vector<picture_path> paths{picture_path::reference};
  for (picture_path p : {picture_path::sse2, picture_path::avx2}) {
    if (kernels_for(p) != nullptr) paths.push_back(p);
  }
  return paths;
}

const char* name_of(picture_path p) {
  switch (p) {
    case picture_path::reference: return "reference";
    case picture_path::sse2: return "sse2";
    case picture_path::avx2: return "avx2";
    default: return "automatic";
  }
}

// Sets what convert_picture reads from the converter and makes room for 4 bytes per output pixel.
// It returns void because ASSERT_TRUE requires that.
void prepare(frame_converter& c, std::uint32_t out_width, std::uint32_t out_height, std::uint32_t rotation,
             picture_path path) {
  c.out_width = out_width;
  c.out_height = out_height;
  c.applied_rotation = rotation;
  c.path = path;
  ASSERT_TRUE(c.pixels.reserve(static_cast<std::size_t>(out_width) * out_height * 4));
}

// Copies the bytes of the current picture alone, since a converter used before for a larger one
// may have a larger buffer.
std::vector<std::uint8_t> pixels_of(const frame_converter& c) {
  return std::vector<std::uint8_t>(c.pixels.data(), c.pixels.data() + static_cast<std::size_t>(c.out_width) * c.out_height * 4);
}

// A plain NV12 buffer of one colour.
std::vector<std::uint8_t> flat_nv12(std::uint32_t width, std::uint32_t height, std::uint8_t y, std::uint8_t u,
                                    std::uint8_t v) {
  // Half as many chroma rows follow the luma rows, rounded up for odd heights: 40 × 30 takes 40 ×
  // 45 = 1800 bytes, with chroma from byte 1200. Everything is set to luma first and the chroma
  // pairs are then written over it.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * (height + (height + 1) / 2), y);
  for (std::size_t i = static_cast<std::size_t>(width) * height; i + 1 < bytes.size(); i += 2) {
    bytes[i] = u;
    bytes[i + 1] = v;
  }
  return bytes;
}

struct colour_case {
  std::uint32_t range;
  std::uint8_t y;
  std::uint8_t expected;
};

TEST(ConvertPicture, BlackAndWhiteInBothRangesOnEveryPath) {
  // Range 0 means not stated and must behave like limited range, so its two rows repeat the
  // limited ones.
  for (colour_case k : {colour_case{range_limited, 16, 0}, {range_limited, 235, 255}, {0, 16, 0}, {0, 235, 255},
                        {range_full, 0, 0}, {range_full, 255, 255}}) {
    for (picture_path path : runnable_paths()) {
      std::vector<std::uint8_t> bytes = flat_nv12(40, 30, k.y, 128, 128);
      memory_buffer buffer(bytes.data(), bytes.size());
      delivered_frame frame = nv12_frame(40, 30, 40);
      frame.range = k.range;
      frame_converter c;
      // Neither ratio is whole, 40 / 23 and 30 / 11, yet a flat picture must stay flat, so the
      // filter weights have to add up exactly. A width of 23 is also no multiple of 4 or 8 pixels,
      // which leaves a remainder at the row ends.
      prepare(c, 23, 11, 0, path);
      ASSERT_TRUE(convert_picture(&buffer, frame, c));
      std::vector<std::uint8_t> out = pixels_of(c);
      for (std::size_t i = 0; i < out.size(); i += 4) {
        ASSERT_EQ(out[i], k.expected) << name_of(path) << " range " << k.range << " Y " << int(k.y);
        ASSERT_EQ(out[i + 1], k.expected);
        ASSERT_EQ(out[i + 2], k.expected);
        ASSERT_EQ(out[i + 3], 255);
      }
    }
  }
}

// A picture whose delivered pixel (x, y) is B = x, G = y, R = 7, X = 0, tagged so that every
// output pixel tells where it came from.
std::vector<std::uint8_t> tagged_rgb(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &bytes[(static_cast<std::size_t>(y) * width + x) * 4];
      // The fourth byte is 0 in the source, so a 255 in the output proves that the converter wrote
      // it and did not copy it.
      p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(y), p[2] = 7, p[3] = 0;
    }
  }
  return bytes;
}

struct rotation_case {
  std::uint32_t rotation;
  // Delivered pixel at each output corner: top-left, top-right, bottom-left.
  std::uint32_t tl_x, tl_y, tr_x, tr_y, bl_x, bl_y;
};

TEST(ConvertPicture, RotationsPlaceTheDeliveredCornersOnEveryPath) {
  // Delivered 6 × 5; unscaled, so each output pixel is one delivered pixel.
  const rotation_case cases[] = {
      {0, 0, 0, 5, 0, 0, 4},
      {90, 0, 4, 0, 0, 5, 4},  // top-left output pixel is the bottom-left delivered pixel
      {180, 5, 4, 0, 4, 5, 0},
      {270, 5, 0, 5, 4, 0, 0},
  };
  std::vector<std::uint8_t> bytes = tagged_rgb(6, 5);
  for (const rotation_case& k : cases) {
    for (picture_path path : runnable_paths()) {
      memory_buffer buffer(bytes.data(), bytes.size());
      frame_converter c;
      bool turned = k.rotation == 90 || k.rotation == 270;
      // The output size is given after rotation, so a quarter turn of 6 × 5 asks for 5 × 6. Any
      // other size would scale the picture and blend the tags.
      prepare(c, turned ? 5 : 6, turned ? 6 : 5, k.rotation, path);
      ASSERT_TRUE(convert_picture(&buffer, rgb_frame(6, 5, 24), c));
      auto at = [&](std::uint32_t col, std::uint32_t row) {
        const std::uint8_t* p = c.pixels.data() + (static_cast<std::size_t>(row) * c.out_width + col) * 4;
        return std::vector<int>{p[0], p[1], p[2], p[3]};
      };
      std::string where = std::string(name_of(path)) + " rotation " + std::to_string(k.rotation);
      EXPECT_EQ(at(0, 0), (std::vector<int>{int(k.tl_x), int(k.tl_y), 7, 255})) << where;
      EXPECT_EQ(at(c.out_width - 1, 0), (std::vector<int>{int(k.tr_x), int(k.tr_y), 7, 255})) << where;
      EXPECT_EQ(at(0, c.out_height - 1), (std::vector<int>{int(k.bl_x), int(k.bl_y), 7, 255})) << where;
    }
  }
}

TEST(ConvertPicture, BottomUpRgbComesOutUpright) {
  // Stored bottom-up: the first row in memory is the bottom of the picture.
  std::vector<std::uint8_t> upright = tagged_rgb(7, 4);
  std::vector<std::uint8_t> stored(upright.size());
  // Seven pixels of 4 bytes make rows of 28 bytes. Row 0 in memory receives row 3 of the picture.
  for (std::uint32_t y = 0; y < 4; ++y) std::memcpy(&stored[y * 28], &upright[(3 - y) * 28], 28);
  for (picture_path path : runnable_paths()) {
    memory_buffer buffer(stored.data(), stored.size());
    frame_converter c;
    prepare(c, 7, 4, 0, path);
    // The negative stride marks the bottom-up order, while the buffer still starts at its lowest
    // address.
    ASSERT_TRUE(convert_picture(&buffer, rgb_frame(7, 4, -28), c)) << name_of(path);
    std::vector<std::uint8_t> expected = upright;
    for (std::size_t i = 3; i < expected.size(); i += 4) expected[i] = 255;
    EXPECT_EQ(pixels_of(c), expected) << name_of(path);
  }
}

bool all_black(const std::vector<std::uint8_t>& out) {
  for (std::size_t i = 0; i < out.size(); i += 4) {
    if (out[i] != 0 || out[i + 1] != 0 || out[i + 2] != 0 || out[i + 3] != 255) return false;
  }
  return true;
}

TEST(ConvertPicture, CropsToTheVisibleArea) {
  // 1920 × 1088 NV12 whose last 8 rows are white padding; the aperture is the first 1080 rows.
  std::vector<std::uint8_t> bytes = flat_nv12(1920, 1088, 16, 128, 128);
  // Overwrites the luma of rows 1080 to 1087. Their chroma is neutral already, so they would show
  // as pure white if a filter read them.
  std::memset(bytes.data() + 1920 * 1080, 235, 1920 * 8);
  for (picture_path path : runnable_paths()) {
    memory_buffer buffer(bytes.data(), bytes.size());
    delivered_frame frame = nv12_frame(1920, 1088, 1920);
    frame.visible_height = 1080;
    frame_converter c;
    // A reduction by 3 both ways, where each output row draws on several input rows and the last
    // must stop at row 1079.
    prepare(c, 640, 360, 0, path);
    ASSERT_TRUE(convert_picture(&buffer, frame, c));
    EXPECT_TRUE(all_black(pixels_of(c))) << name_of(path) << ": the padding rows leaked in";
  }

  // RGB32 with a white border around a black 5 × 3 area at (3, 2).
  std::vector<std::uint8_t> rgb(12 * 8 * 4, 255);
  for (int y = 2; y < 5; ++y) std::memset(&rgb[(y * 12 + 3) * 4], 0, 5 * 4);
  for (picture_path path : runnable_paths()) {
    memory_buffer buffer(rgb.data(), rgb.size());
    delivered_frame frame = rgb_frame(12, 8, 48);
    frame.x0 = 3, frame.y0 = 2, frame.visible_width = 5, frame.visible_height = 3;
    frame_converter c;
    // After the quarter turn, 17 columns come from 3 delivered rows and 9 rows from 5 delivered
    // columns. In such an enlargement, blending at the edges would reach into the border unless it
    // is held inside the visible area.
    prepare(c, 17, 9, 90, path);
    ASSERT_TRUE(convert_picture(&buffer, frame, c));
    EXPECT_TRUE(all_black(pixels_of(c))) << name_of(path) << ": the border leaked in";
  }
}

struct random_case {
  delivered_frame frame;
  std::uint32_t out_width, out_height, rotation;
  bool rows_lock;
  std::size_t bytes;
};

random_case make_case(std::mt19937& random, int n) {
  // Both ends are included. The remainder of the raw generator output gives the same cases with
  // any standard library, which the library's distributions do not promise.
  auto pick = [&](std::uint32_t lo, std::uint32_t hi) { return lo + static_cast<std::uint32_t>(random() % (hi - lo + 1)); };
  random_case k{};
  delivered_frame& f = k.frame;
  f.nv12 = random() % 3 != 0;
  // One case in ten may be large; the rest stay small to keep 600 cases quick.
  bool big = n % 10 == 0;
  f.width = pick(2, big ? 700 : 90);
  f.height = pick(2, big ? 400 : 70);
  // NV12 luma takes one byte per pixel and RGB32 four. About half of the cases add 1 to 37 bytes
  // of padding, so code that confuses width and pitch is caught.
  std::uint32_t min_pitch = f.nv12 ? f.width : f.width * 4;
  std::uint32_t pitch = min_pitch + (random() % 2 ? 0 : pick(1, 37));
  if (f.nv12) pitch += pitch % 2;  // room for the last chroma pair of an odd width
  bool bottom_up = !f.nv12 && random() % 2;
  f.stride = bottom_up ? -static_cast<std::int32_t>(pitch) : static_cast<std::int32_t>(pitch);
  // NV12 shares one chroma pair among 2 × 2 pixels, so its visible area is at least 2 each way.
  std::uint32_t least = f.nv12 ? 2 : 1;
  f.visible_width = pick(least, f.width);
  f.visible_height = pick(least, f.height);
  // The offset is drawn from what the visible size leaves over, so the area stays inside the
  // frame: 80 visible of 90 columns allow 0 to 10.
  f.x0 = pick(0, f.width - f.visible_width);
  f.y0 = pick(0, f.height - f.visible_height);
  f.matrix = pick(0, 6);
  f.range = pick(0, 2);
  // Reductions beyond 2× (area), mild ones and enlargements (linear).
  std::uint32_t scale = pick(0, 2);
  auto out_length = [&](std::uint32_t visible) {
    if (scale == 0) return pick(1, std::max(1u, visible / 2));
    if (scale == 1) return pick(std::max(1u, visible / 2), visible);
    return pick(visible, visible * 3);
  };
  k.rotation = 90 * pick(0, 3);
  // These sizes follow the delivered orientation, so that the scale applies to the right side; a
  // quarter turn swaps them below.
  std::uint32_t dw = out_length(f.visible_width), dh = out_length(f.visible_height);
  bool turned = k.rotation == 90 || k.rotation == 270;
  k.out_width = turned ? dh : dw;
  k.out_height = turned ? dw : dh;
  k.rows_lock = random() % 4 == 0;
  std::size_t rows = f.height + (f.nv12 ? (f.height + 1) / 2 : 0);
  // Exactly the rows times the pitch, with no spare bytes after the last row.
  k.bytes = rows * pitch;
  return k;
}

TEST(ConvertPicture, EveryPathGivesTheSameBytesForRandomPictures) {
  std::vector<picture_path> paths = runnable_paths();
  ASSERT_GE(paths.size(), 2u) << "an x86-64 build has at least the reference and SSE2 paths";
  std::mt19937 random(20261217);
  // One converter per path, reused across pictures of changing sizes as in a run.
  std::vector<frame_converter> converters(paths.size());
  for (int n = 0; n < 600; ++n) {
    random_case k = make_case(random, n);
    guarded_bytes bytes(k.bytes);
    ASSERT_NE(bytes.data(), nullptr);
    fill_random(bytes.data(), bytes.size(), random);
    std::vector<std::uint8_t> expected;
    for (std::size_t p = 0; p < paths.size(); ++p) {
      memory_buffer buffer(bytes.data(), bytes.size());
      // The row access describes the same bytes by the address of the top picture row and a signed
      // pitch. Bottom-up, the top row is the last in memory: 4 rows of 28 bytes start at offset
      // 84.
      if (k.rows_lock) {
        buffer.rows = true;
        buffer.pitch = k.frame.stride;
        buffer.scanline0 = bytes.data() + (k.frame.stride < 0 ? (k.frame.height - 1) * static_cast<std::size_t>(-k.frame.stride) : 0);
      }
      frame_converter& c = converters[p];
      prepare(c, k.out_width, k.out_height, k.rotation, paths[p]);
      ASSERT_TRUE(convert_picture(&buffer, k.frame, c)) << "case " << n;
      // The buffer must be released again after each conversion, before the next path uses the
      // same bytes.
      ASSERT_EQ(buffer.held, 0);
      std::vector<std::uint8_t> out = pixels_of(c);
      // The reference output sets the expected bytes for this case; the fourth byte is checked
      // here once, as the other paths must equal it.
      if (p == 0) {
        expected = out;
        for (std::size_t i = 3; i < out.size(); i += 4) ASSERT_EQ(out[i], 255) << "case " << n;
        continue;
      }
      if (out != expected) {
        // The search needs no bound: both vectors have the same size and are known to differ, so
        // it stops at the first mismatch.
        std::size_t at = 0;
        while (out[at] == expected[at]) ++at;
        const delivered_frame& f = k.frame;
        FAIL() << name_of(paths[p]) << " differs from the reference in case " << n << " at byte " << at << ": "
               << (f.nv12 ? "NV12 " : "RGB32 ") << f.width << "x" << f.height << " stride " << f.stride << " visible "
               << f.visible_width << "x" << f.visible_height << "+" << f.x0 << "+" << f.y0 << " → " << k.out_width << "x"
               << k.out_height << " rotation " << k.rotation;
      }
    }
  }
}

// Large pictures are shared with helper threads in pieces of rows; the pieces meet at rows that
// are turned together, and the last one is short. Each picture, converted twice by one converter
// as in a run, gives the bytes of a converter that works alone.
TEST(ConvertPicture, SharingRowsWithTheHelperGivesTheSameBytes) {
  struct shared_case {
    bool nv12;
    std::uint32_t width, height;
    bool bottom_up;
    std::uint32_t out_width, out_height, rotation;
  };
  // The cases cover an exact halving, a turned reduction by about 3.85, an unscaled half turn from
  // bottom-up rows, and a reduction by more than 10. The 270 degree case shrinks one side by a
  // pixel and enlarges the other by one.
  const shared_case cases[] = {
      {true, 1280, 720, false, 640, 360, 0},
      {true, 1282, 722, false, 187, 333, 90},
      {false, 1024, 600, true, 1024, 600, 180},
      {true, 800, 700, false, 699, 801, 270},
      {false, 720, 720, false, 70, 70, 0},
  };
  std::mt19937 random(27);
  for (const shared_case& k : cases) {
    SCOPED_TRACE(std::to_string(k.width) + "x" + std::to_string(k.height) + " rotation " + std::to_string(k.rotation));
    std::uint32_t pitch = k.nv12 ? k.width : k.width * 4;
    std::size_t rows = k.height + (k.nv12 ? (k.height + 1) / 2 : 0);
    std::vector<std::uint8_t> bytes(rows * pitch);
    fill_random(bytes.data(), bytes.size(), random);
    auto stride = static_cast<std::int32_t>(k.bottom_up ? -static_cast<std::int32_t>(pitch) : static_cast<std::int32_t>(pitch));
    delivered_frame frame = k.nv12 ? nv12_frame(k.width, k.height, stride) : rgb_frame(k.width, k.height, stride);
    frame_converter alone, shared;
    prepare(alone, k.out_width, k.out_height, k.rotation, picture_path::automatic);
    prepare(shared, k.out_width, k.out_height, k.rotation, picture_path::automatic);
    // The one difference between the two converters; both use the automatic path, so unequal bytes
    // can come from the sharing alone.
    shared.share_rows = true;
    memory_buffer buffer(bytes.data(), bytes.size());
    ASSERT_TRUE(convert_picture(&buffer, frame, alone));
    for (int picture = 0; picture < 2; ++picture) {
      // Clears the output, so that the second round cannot pass on pixels left over from the
      // first.
      std::memset(shared.pixels.data(), 0, shared.pixels.size());
      ASSERT_TRUE(convert_picture(&buffer, frame, shared));
      ASSERT_EQ(buffer.held, 0);
      EXPECT_EQ(pixels_of(shared), pixels_of(alone)) << "picture " << picture;
    }
  }
}

}  // namespace
}  // namespace vortaline::picture
