// The arithmetic of thumbnails and frames: sizes, times, limits, the rotation decision, the
// aperture and the record header.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/frame_output.h"
#include "media/frame_rules.h"

namespace vortaline::media {
namespace {

TEST(FrameRules, SizesOfFramesAndThumbnails) {
  struct row {
    const char* what;
    std::uint32_t width, height, par_num, par_den;
    int rotation;
    bool thumbnails;
    int asked;
    size_verdict verdict;
    std::uint32_t out_width, out_height;
  };
  // Frames are rounded to even sizes, thumbnails are not: 720 x 16/11 is 1047.3 and becomes 1046,
  // while 1920 x 120/1080 is 213.3 and becomes 213. The panorama would be 800 x 100, but its width
  // is held to 4 x 100, which brings the height down to 50.
  const row rows[] = {
      {"1080p at 640", 1920, 1080, 1, 1, 0, false, 640, size_verdict::fits, 640, 360},
      {"641 rounds to even", 1920, 1080, 1, 1, 0, false, 641, size_verdict::fits, 640, 360},
      {"no width asked", 1920, 1080, 1, 1, 0, false, 0, size_verdict::fits, 1920, 1080},
      {"never enlarged", 320, 180, 1, 1, 0, false, 4000, size_verdict::fits, 320, 180},
      {"odd source made even", 321, 181, 1, 1, 0, false, 0, size_verdict::fits, 320, 180},
      {"a sliver becomes 2 x 2", 1000, 3, 1, 1, 0, false, 100, size_verdict::fits, 2, 2},
      {"portrait frames: the width is the limit", 1920, 1080, 1, 1, 90, false, 640, size_verdict::fits, 640, 1138},
      {"anamorphic width", 720, 576, 16, 11, 0, false, 0, size_verdict::fits, 1046, 576},
      {"thumbnail 1080p at 120", 1920, 1080, 1, 1, 0, true, 120, size_verdict::fits, 213, 120},
      {"panorama at most 4x as wide", 4000, 500, 1, 1, 0, true, 100, size_verdict::fits, 400, 50},
      {"portrait phone thumbnail", 1920, 1080, 1, 1, 90, true, 160, size_verdict::fits, 90, 160},
      {"thumbnail of the own height", 640, 360, 1, 1, 0, true, 0, size_verdict::fits, 640, 360},
      {"thumbnail never enlarged", 320, 180, 1, 1, 0, true, 1000, size_verdict::fits, 320, 180},
      {"unknown size", 1, 1080, 1, 1, 0, false, 0, size_verdict::unknown, 0, 0},
      {"unknown thumbnail size", 0, 0, 1, 1, 0, true, 120, size_verdict::unknown, 0, 0},
      {"too big", 20000, 1080, 1, 1, 0, false, 0, size_verdict::too_big, 0, 0},
      {"too big once the aspect is applied", 16000, 1000, 2, 1, 0, true, 0, size_verdict::too_big, 0, 0},
  };
  for (const row& r : rows) {
    // Pixel aspect and rotation are applied first, so the sizes below work on the picture as
    // shown: 1920 x 1080 turned by 90 is 1080 x 1920.
    display_extent d = display_extent_of(r.width, r.height, r.par_num, r.par_den, r.rotation);
    // The number asked for is a height for thumbnails and a width for frames; 0 keeps the
    // picture's own size.
    preview_size s = r.thumbnails ? thumbnails_size(d, r.asked) : frames_size(d, r.asked);
    EXPECT_EQ(s.verdict, r.verdict) << r.what;
    EXPECT_EQ(s.width, r.out_width) << r.what;
    EXPECT_EQ(s.height, r.out_height) << r.what;
  }
}

TEST(FrameRules, ThumbnailTimesAreSliceMiddles) {
  // The count asked for is held to 400.
  EXPECT_EQ(thumbnail_count(1000), 400u);
  EXPECT_EQ(thumbnail_count(3), 3u);
  // Times are in units of 100 ns, so this is 60 s. Three slices of 20 s have their middles at 10,
  // 30 and 50 s.
  const std::int64_t sixty = 600000000;
  const double expected[] = {10, 30, 50};
  for (std::uint32_t i = 0; i < 3; ++i) {
    thumbnail_time t = thumbnail_time_at(i, 3, sixty);
    EXPECT_DOUBLE_EQ(t.seconds, expected[i]);
    EXPECT_EQ(t.target, static_cast<std::int64_t>(expected[i] * 10000000));
  }
  EXPECT_EQ(thumbnail_lead(sixty, 3), 100000000) << "half of a 20 s slice";
  // The target is cut, not rounded: 1/3 of a second in 100-ns units.
  EXPECT_EQ(thumbnail_time_at(0, 3, 20000000).target, 3333333);
}

TEST(FrameRules, SeeklessReadLimit) {
  // The limit is the pictures up to the time plus five more seconds: (10 + 5) x 30 = 450. With the
  // assumed rate of 60, one second gives (1 + 5) x 60 = 360.
  EXPECT_EQ(seekless_read_limit(10, 30, 1), 450);
  EXPECT_EQ(seekless_read_limit(10, 30000, 1001), 450);  // 449.55 rounded
  EXPECT_EQ(seekless_read_limit(1, 0, 0), 360) << "unknown rate: 60 a second";
  EXPECT_EQ(seekless_read_limit(1, 2000, 1), 360) << "a rate above 1000 is not believed";
  // 5.001 s at a tenth of a picture a second is 0.5001, which still has to allow one read.
  EXPECT_EQ(seekless_read_limit(0.001, 1, 10), 1) << "at least one read";
}

TEST(FrameRules, PictureLengthAndAcceptance) {
  // The sample's own duration counts only if the flag says there is one and it is not zero;
  // otherwise the length passed last is used.
  EXPECT_EQ(picture_length(true, 333333, 400000), 333333);
  EXPECT_EQ(picture_length(true, 0, 400000), 400000) << "a zero duration is no duration";
  EXPECT_EQ(picture_length(false, 0, 400000), 400000);
  EXPECT_EQ(picture_length(false, 0, 1), 1);
  // Even a zero fallback gives a length of 1, so a picture ends after it starts.
  EXPECT_EQ(picture_length(false, 0, 0), 1);
  // The picture on screen at 5 s is the first that ends after it.
  EXPECT_FALSE(picture_ends_after(46666667, 3333333, 50000000));
  // 46666667 + 3333333 is exactly 50000000, which ends at the target and not after it. One unit
  // more makes this the picture on screen.
  EXPECT_TRUE(picture_ends_after(46666667, 3333334, 50000000));
  EXPECT_EQ(frame_duration_for_rate(30, 1), 333333);
  // 10000000 x 1001 / 30000 is 333666.67, and the fraction is dropped. An unknown rate gives 0,
  // which picture_length treats as no duration.
  EXPECT_EQ(frame_duration_for_rate(30000, 1001), 333666);
  EXPECT_EQ(frame_duration_for_rate(0, 1), 0);
}

TEST(FrameRules, RotationOfPicturesTheReaderAlreadyTurned) {
  struct row {
    const char* what;
    std::uint32_t rotation, out_width, out_height, visible_width, visible_height, applied;
  };
  // A quarter turn shows in the shape: if the output and the visible area are both upright, the
  // reader has already turned the picture and nothing is applied. A half turn leaves width and
  // height as they are, so the shape cannot tell, and 180 is kept.
  const row rows[] = {
      {"stored sideways: turned here", 90, 360, 640, 1920, 1080, 90},
      {"delivered upright: not turned twice", 90, 360, 640, 1080, 1920, 0},
      {"270 delivered upright", 270, 90, 160, 1080, 1920, 0},
      {"nearly square output keeps the rotation", 90, 100, 104, 104, 100, 90},
      {"180 is always applied", 180, 640, 360, 1920, 1080, 180},
      {"no rotation", 0, 640, 360, 1920, 1080, 0},
  };
  for (const row& r : rows)
    EXPECT_EQ(rotation_to_apply(r.rotation, r.out_width, r.out_height, r.visible_width, r.visible_height), r.applied)
        << r.what;
}

std::vector<std::uint8_t> aperture(std::int16_t x, std::int16_t y, std::int32_t cx, std::int32_t cy) {
  std::vector<std::uint8_t> b(16, 0);
  // Each offset is a two-byte fraction followed by a two-byte whole part, so x goes to byte 2 and
  // y to byte 6. The width and height follow as 32-bit numbers at 8 and 12.
  std::memcpy(b.data() + 2, &x, 2);
  std::memcpy(b.data() + 6, &y, 2);
  std::memcpy(b.data() + 8, &cx, 4);
  std::memcpy(b.data() + 12, &cy, 4);
  b[0] = 0xFF;  // a fraction, ignored
  return b;
}

TEST(FrameRules, ApertureInsideTheFrameOnly) {
  visible_area area;
  // The coded frame is 1088 rows high, and the aperture leaves out the last 8.
  ASSERT_TRUE(aperture_area(aperture(0, 0, 1920, 1080), 1920, 1088, area));
  EXPECT_EQ(area.height, 1080u);
  ASSERT_TRUE(aperture_area(aperture(8, 4, 100, 50), 120, 60, area));
  EXPECT_EQ(area.x0, 8u);
  EXPECT_EQ(area.y0, 4u);
  EXPECT_FALSE(aperture_area(aperture(-2, 0, 100, 50), 120, 60, area));
  // 21 + 100 = 121, one column more than the frame's 120; an x of 20 would be the last to fit.
  EXPECT_FALSE(aperture_area(aperture(21, 0, 100, 50), 120, 60, area)) << "past the right edge";
  EXPECT_FALSE(aperture_area(aperture(0, 0, 1, 50), 120, 60, area));
  // The structure takes 16 bytes, so a block of 15 is refused.
  EXPECT_FALSE(aperture_area(std::vector<std::uint8_t>(15, 0), 120, 60, area));
}

TEST(FrameRules, RecordHeaderIsLittleEndian) {
  auto h = frame_record_header(640, 360, 5.0);
  // Width and height take four bytes each: 640 is 0x0280, stored as 80 02, and 360 is 0x0168. The
  // time follows as an eight-byte double; 5.0 is 0x4014000000000000, so its only nonzero bytes
  // come last.
  const std::uint8_t expected[16] = {0x80, 0x02, 0, 0, 0x68, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x14, 0x40};
  EXPECT_EQ(std::memcmp(h.data(), expected, 16), 0);
}

// A writer that takes at most `accept` bytes per call and fails after `fail_after` calls.
class piece_recorder final : public record_output {
 public:
  // Holds the length of each call, the failing one included, so its size is the number of
  // attempts.
  std::vector<std::size_t> asked;
  // Converted to std::size_t, -1 is the largest value, so by default there is no limit on the
  // bytes taken and no failure.
  std::size_t accept = static_cast<std::size_t>(-1);
  std::size_t fail_after = static_cast<std::size_t>(-1);
  std::vector<std::uint8_t> bytes;
  long write_once(const std::uint8_t* data, std::size_t length) override {
    asked.push_back(length);
    // The call is recorded before this check, so with fail_after at 2 the third call is the first
    // to fail.
    if (asked.size() > fail_after) return -1;
    std::size_t n = length < accept ? length : accept;
    bytes.insert(bytes.end(), data, data + n);
    return static_cast<long>(n);
  }
};

TEST(FrameRules, RecordsAreWrittenInPiecesOfAtMostOneMebibyte) {
  std::vector<std::uint8_t> picture(1920 * 1080 * 4);
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i * 7);
  piece_recorder whole;
  ASSERT_TRUE(write_in_pieces(whole, picture.data(), picture.size()));
  EXPECT_EQ(whole.bytes, picture);
  for (std::size_t n : whole.asked) EXPECT_LE(n, largest_record_write);
  // The picture is 1920 x 1080 x 4 = 8294400 bytes, about 7.9 MiB, so seven full pieces and a
  // shorter one.
  EXPECT_EQ(whole.asked.size(), 8u);

  piece_recorder short_writes;
  short_writes.accept = 1000;
  ASSERT_TRUE(write_in_pieces(short_writes, picture.data(), 5000));
  // With 1000 bytes taken per call, 5000 bytes need five calls, each going on where the last one
  // stopped.
  EXPECT_EQ(short_writes.asked.size(), 5u) << "a short write is continued";

  piece_recorder gone;
  gone.fail_after = 2;
  EXPECT_FALSE(write_in_pieces(gone, picture.data(), picture.size()));
  // Two pieces went through and the third attempt failed; five more would have followed if the
  // error were ignored.
  EXPECT_EQ(gone.asked.size(), 3u) << "nothing more after the failed write";
}

}  // namespace
}  // namespace vortaline::media
