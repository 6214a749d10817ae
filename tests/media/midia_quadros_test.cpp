// "--quadros" run as a process on the converter's media fixtures, written once for both builds:
// every frame from a start time as records on standard output, protocol lines on standard error.
// Pictures are compared with ffmpeg's own of the same moment, scaled with its area filter.
#include <gtest/gtest.h>

#include "midia_frames_support.h"

namespace vortaline::media::testing {
namespace {

// 1920 × 1080 asked at most 641 wide: 640 × 360, even sides, every one of the ten frames.
TEST(MidiaQuadros, AWidthLimitRoundedToEvenSides) {
  process_result p = run_process(midia_program(), {"--quadros", media_sample("grande.mp4"), "--largura", "641"});
  ASSERT_EQ(p.exit_code, 0) << p.err;
  EXPECT_EQ(p.err, "");
  bool complete = false;
  std::vector<frame_record> records = frame_records(p.out, &complete);
  EXPECT_TRUE(complete);
  ASSERT_EQ(records.size(), 10u);
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].width, 640u);
    EXPECT_EQ(records[i].height, 360u);
    EXPECT_NEAR(records[i].seconds, 0.1 * i, 1e-6);
  }
  channel_difference d = mean_difference(records[0].pixels, read_file(media_sample("grande-640x360.bgra")));
  EXPECT_LE(d.largest(), 2.0) << "B " << d.b << " G " << d.g << " R " << d.r;
}

TEST(MidiaQuadros, WithoutAWidthEveryFrameAtItsOwnSize) {
  process_result p = run_process(midia_program(), {"--quadros", media_sample("av.mp4")});
  ASSERT_EQ(p.exit_code, 0) << p.err;
  std::vector<frame_record> records = frame_records(p.out);
  ASSERT_EQ(records.size(), 60u);
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].width, 320u);
    EXPECT_EQ(records[i].height, 180u);
    EXPECT_NEAR(records[i].seconds, i / 30.0, 1e-6);
  }
}

// From 5 s: first the frame on screen at 5 s, with its own time, then every later one.
TEST(MidiaQuadros, FromAStartTime) {
  process_result p = run_process(midia_program(), {"--quadros", media_sample("minuto.mp4"), "--inicio-ms", "5000",
                                                   "--largura", "160"});
  ASSERT_EQ(p.exit_code, 0) << p.err;
  std::vector<frame_record> records = frame_records(p.out);
  ASSERT_EQ(records.size(), 550u);
  EXPECT_DOUBLE_EQ(records[0].seconds, 5.0);
  EXPECT_NEAR(records[1].seconds, 5.1, 1e-6);
  EXPECT_NEAR(records.back().seconds, 59.9, 1e-6);
  channel_difference d = mean_difference(records[0].pixels, read_file(media_sample("minuto-5s-160x90.bgra")));
  EXPECT_LE(d.largest(), 2.0) << "B " << d.b << " G " << d.g << " R " << d.r;
}

// A phone's portrait video, stored 320 × 180 with the matrix of a quarter turn, comes out
// upright: 180 × 320, the picture ffmpeg shows for it.
TEST(MidiaQuadros, APortraitVideoComesOutUpright) {
  process_result p = run_process(midia_program(), {"--quadros", media_sample("retrato.mp4")});
  ASSERT_EQ(p.exit_code, 0) << p.err;
  std::vector<frame_record> records = frame_records(p.out);
  ASSERT_EQ(records.size(), 60u);
  EXPECT_EQ(records[0].width, 180u);
  EXPECT_EQ(records[0].height, 320u);
  channel_difference d = mean_difference(records[0].pixels, read_file(media_sample("retrato-180x320.bgra")));
  EXPECT_LE(d.largest(), 2.0) << "B " << d.b << " G " << d.g << " R " << d.r;
}

// A caller that stops reading, or cancels, gets the exit code 0 and no "erro" line.
TEST(MidiaQuadros, AClosedPipeOrACancelEndsWithZero) {
  process_result closed =
      run_process(midia_program(), {"--quadros", media_sample("minuto.mp4")}, {.close_stdout = true});
  EXPECT_EQ(closed.exit_code, 0);
  EXPECT_EQ(closed.err, "");

  process_result cancelled =
      run_process(midia_program(), {"--quadros", media_sample("minuto.mp4"), "--cancelar-por-stdin"},
                  {.stdin_mode = process_options::input::closed_now});
  EXPECT_EQ(cancelled.exit_code, 0);
  EXPECT_EQ(cancelled.err, "");
  bool complete = false;
  std::vector<frame_record> records = frame_records(cancelled.out, &complete);
  EXPECT_TRUE(complete) << "only whole records";
  EXPECT_LT(records.size(), 600u);
}

// A raw H.264 stream cannot seek: from 0 every frame comes; a start is reached by decoding from
// the beginning, at most 300 s, and only within (start + 5 s) worth of frames.
TEST(MidiaQuadros, AVideoThatCannotSeek) {
  process_result whole = run_process(midia_program(), {"--quadros", media_sample("cru.h264")});
  process_result far = run_process(midia_program(), {"--quadros", media_sample("cru.h264"), "--inicio-ms", "300001"});
  process_result late = run_process(midia_program(), {"--quadros", media_sample("cru.h264"), "--inicio-ms", "10000"});
  if (on_windows) {
    // This Wine's source does not open a raw H.264 stream at all.
    EXPECT_EQ(whole.exit_code, 7) << whole.err;
    return;
  }
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  EXPECT_EQ(frame_records(whole.out).size(), 60u);
  EXPECT_EQ(far.exit_code, 7);
  EXPECT_EQ(far.err, "erro ENTRADA_ILEGIVEL 0x00000000 este vídeo não aceita busca: a prévia não chega a 300.0 s sem "
                     "decodificar o vídeo desde o começo\n");
  EXPECT_EQ(far.out, "");
  EXPECT_EQ(late.exit_code, 7);
  EXPECT_EQ(late.err, "erro ENTRADA_ILEGIVEL 0x00000000 este vídeo não aceita busca e o quadro de 10.0 s não saiu a "
                      "tempo\n");
  EXPECT_EQ(late.out, "");
}

}  // namespace
}  // namespace vortaline::media::testing
