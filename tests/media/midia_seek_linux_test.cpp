// Where "--quadros" and "--miniaturas" start after a seek on the Linux reader: the frame on screen
// at the time asked for in files that count time in whole frames and in an MPEG program stream
// (whose search by time stamps lands late), and the frame from a read from the start when the
// file cannot seek.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ffmpeg_fixtures_linux.h"
#include "midia_frames_support.h"
#include "midia_process.h"

namespace vortaline::media::testing {
namespace {

// Every SimpleBlock of a Matroska file marked as no key frame: the demuxer finds no place to seek
// to and reads the whole file looking for one. The file's elements are walked from the top; the
// segment and clusters (which may be of unknown size) are entered, the rest skipped.
class matroska_blocks {
 public:
  explicit matroska_blocks(std::string& file) : d_(file) {}
  int unmark_key_frames() {
    walk(0, d_.size());
    return count_;
  }

 private:
  bool number(std::size_t at, bool keep_marker, std::uint64_t& value, std::size_t& length) const {
    if (at >= d_.size()) return false;
    unsigned char first = static_cast<unsigned char>(d_[at]);
    length = 1;
    unsigned char marker = 0x80;
    while (marker && !(first & marker)) marker >>= 1, ++length;
    if (!marker || at + length > d_.size()) return false;
    value = keep_marker ? first : first & (marker - 1);
    for (std::size_t i = 1; i < length; ++i) value = value << 8 | static_cast<unsigned char>(d_[at + i]);
    return true;
  }
  void walk(std::size_t at, std::size_t end) {
    while (at < end) {
      std::uint64_t id = 0, size = 0;
      std::size_t id_length = 0, size_length = 0;
      if (!number(at, true, id, id_length) || !number(at + id_length, false, size, size_length)) return;
      std::size_t body = at + id_length + size_length;
      bool unknown = size == (std::uint64_t{1} << (7 * size_length)) - 1;
      if (id == 0x18538067 || id == 0x1F43B675) {  // Segment, Cluster
        walk(body, unknown ? end : body + size);
        if (unknown) return;
      } else if (id == 0xA3) {  // SimpleBlock: track number, 16-bit time, flags
        std::uint64_t track = 0;
        std::size_t track_length = 0;
        if (number(body, false, track, track_length) && body + track_length + 2 < d_.size()) {
          d_[body + track_length + 2] = static_cast<char>(d_[body + track_length + 2] & 0x7F);
          ++count_;
        }
      }
      at = body + size;
    }
  }
  std::string& d_;
  int count_ = 0;
};

class FrameSeeks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files = std::make_unique<ffmpeg_fixtures>("seek");
    // 64 × 48 at 25 frames a second: a frame lasts 40 ms; every frame a key frame (MJPEG), so a
    // seek lands on the frame it names. The MOV file counts time in frames too.
    const std::string intra = "-f lavfi -i testsrc=size=64x48:rate=25:duration=2 -c:v mjpeg -q:v 3";
    made = files->make("intra.avi", intra) && files->make("intra.mov", intra + " -video_track_timescale 25") &&
           // An MPEG program stream, which FFmpeg seeks by searching its time stamps: a key frame
           // every 6 frames.
           files->make("gop.mpg", "-f lavfi -i testsrc=size=64x48:rate=25:duration=2 -c:v mpeg2video -g 6 -bf 0 "
                                  "-q:v 3") &&
           // Written to a pipe, the Matroska file has no cues.
           files->run("-f lavfi -i testsrc=size=64x48:rate=25:duration=12 -c:v libx264 -preset ultrafast -g 50 "
                      "-pix_fmt yuv420p -f matroska - > " + files->at("sem-indice.mkv"));
    if (!made) return;
    std::string mkv = read_file(files->at("sem-indice.mkv"));
    made = matroska_blocks(mkv).unmark_key_frames() > 0 && write_file(files->at("sem-indice.mkv"), mkv);
  }
  static void TearDownTestSuite() { files.reset(); }

  static std::vector<frame_record> frames(const std::string& file, int start_ms) {
    process_result p = run_process(midia_program(), {"--quadros", files->at(file), "--inicio-ms",
                                                     std::to_string(start_ms), "--largura", "64"});
    EXPECT_EQ(p.exit_code, 0) << file << " " << start_ms << ": " << p.err;
    bool complete = false;
    std::vector<frame_record> records = frame_records(p.out, &complete);
    EXPECT_TRUE(complete) << file << " " << start_ms;
    return records;
  }

  // The record of a read from the start whose frame is on screen at `seconds`.
  static const frame_record* on_screen(const std::vector<frame_record>& all, double seconds) {
    const frame_record* shown = nullptr;
    for (const frame_record& r : all)
      if (r.seconds <= seconds + 1e-9) shown = &r;
    return shown;
  }

  static inline std::unique_ptr<ffmpeg_fixtures> files;
  static inline bool made = false;
};

TEST_F(FrameSeeks, TheFirstFrameIsTheOneOnScreenAtTheStartTime) {
  ASSERT_TRUE(made);
  struct row {
    int start_ms;
    double frame_s;
  };
  // Just before and just after the boundaries of 1.00 s and 1.04 s.
  const row rows[] = {{999, 0.96}, {1000, 1.0}, {1001, 1.0}, {1021, 1.0}, {1039, 1.0}, {1040, 1.04}, {1041, 1.04}};
  for (const char* file : {"intra.avi", "intra.mov", "gop.mpg"}) {
    std::vector<frame_record> all = frames(file, 0);
    ASSERT_EQ(all.size(), 50u) << file;
    for (const row& r : rows) {
      std::vector<frame_record> got = frames(file, r.start_ms);
      ASSERT_FALSE(got.empty()) << file << " " << r.start_ms;
      EXPECT_NEAR(got[0].seconds, r.frame_s, 1e-6) << file << " " << r.start_ms;
      const frame_record* shown = on_screen(all, r.start_ms / 1000.0);
      ASSERT_NE(shown, nullptr);
      EXPECT_EQ(got[0].pixels, shown->pixels) << file << " " << r.start_ms;
      EXPECT_EQ(got.size(), static_cast<std::size_t>(std::lround((2.0 - r.frame_s) * 25))) << file << " " << r.start_ms;
    }
  }
}

TEST_F(FrameSeeks, AThumbnailShowsTheFrameOnScreenAtItsSeek) {
  ASSERT_TRUE(made);
  // Six thumbnails of 2 s: slices of 1/3 s, the fifth seeks to 1.5 s and the sixth to 1.8333 s, in
  // the second half of the frame from 1.80 s; each takes the first frame that ends after half a
  // slice before its time, so the one on screen at its seek.
  for (const char* file : {"intra.avi", "intra.mov"}) {
    std::vector<frame_record> all = frames(file, 0);
    process_result p =
        run_process(midia_program(), {"--miniaturas", files->at(file), "--quantas", "6", "--altura", "48"});
    ASSERT_EQ(p.exit_code, 0) << file << ": " << p.err;
    std::vector<frame_record> thumbnails = frame_records(p.out);
    ASSERT_EQ(thumbnails.size(), 6u) << file;
    for (std::size_t i = 0; i < thumbnails.size(); ++i) {
      const frame_record* shown = on_screen(all, thumbnails[i].seconds);
      ASSERT_NE(shown, nullptr);
      EXPECT_EQ(thumbnails[i].pixels, shown->pixels) << file << " thumbnail " << i << " at " << thumbnails[i].seconds;
    }
  }
}

TEST_F(FrameSeeks, AFileThatCannotSeekIsReadFromTheStart) {
  ASSERT_TRUE(made);
  std::vector<frame_record> all = frames("sem-indice.mkv", 0);
  ASSERT_EQ(all.size(), 300u);
  for (int start_ms : {3000, 9020}) {
    std::vector<frame_record> got = frames("sem-indice.mkv", start_ms);
    const frame_record* shown = on_screen(all, start_ms / 1000.0);
    ASSERT_FALSE(got.empty()) << start_ms;
    ASSERT_NE(shown, nullptr);
    EXPECT_NEAR(got[0].seconds, shown->seconds, 1e-6) << start_ms;
    EXPECT_EQ(got[0].pixels, shown->pixels) << start_ms;
    EXPECT_EQ(got.size(), static_cast<std::size_t>(&all.back() - shown + 1)) << start_ms;
  }
}

}  // namespace
}  // namespace vortaline::media::testing
