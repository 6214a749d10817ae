// "--miniaturas" run as a process on the converter's media fixtures, written once for both
// builds: records on standard output, protocol lines on standard error. The pictures are compared
// with ffmpeg's own of the same moment, scaled with its area filter.
#include <gtest/gtest.h>

#include "midia_frames_support.h"

namespace vortaline::media::testing {
namespace {

// Three thumbnails of a minute carry the middles of their slices, 10, 30 and 50 s, and show the
// picture of that moment.
TEST(MidiaMiniaturas, ThreeOnAMinute) {
  process_result p =
      run_process(midia_program(), {"--miniaturas", media_sample("minuto.mp4"), "--quantas", "3", "--altura", "120"});
  ASSERT_EQ(p.exit_code, 0) << p.err;
  EXPECT_EQ(p.err, "");
  bool complete = false;
  std::vector<frame_record> records = frame_records(p.out, &complete);
  EXPECT_TRUE(complete);
  ASSERT_EQ(records.size(), 3u);
  const double times[] = {10, 30, 50};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(records[i].width, 213u);
    EXPECT_EQ(records[i].height, 120u);
    EXPECT_DOUBLE_EQ(records[i].seconds, times[i]);
    EXPECT_TRUE(opaque(records[i].pixels));
  }
  channel_difference d = mean_difference(records[0].pixels, read_file(media_sample("minuto-10s-213x120.bgra")));
  EXPECT_LE(d.largest(), 2.0) << "B " << d.b << " G " << d.g << " R " << d.r;
  EXPECT_GT(mean_difference(records[0].pixels, records[1].pixels).largest(), 2.0) << "another moment, another picture";
}

TEST(MidiaMiniaturas, AThousandAskedFourHundredSent) {
  process_result p =
      run_process(midia_program(), {"--miniaturas", media_sample("minuto.mp4"), "--quantas", "1000", "--altura", "16"},
                  {.timeout_ms = 240000});
  ASSERT_EQ(p.exit_code, 0) << p.err;
  std::vector<frame_record> records = frame_records(p.out);
  ASSERT_EQ(records.size(), 400u);
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_DOUBLE_EQ(records[i].seconds, (i + 0.5) * 60.0 / 400) << i;
    EXPECT_EQ(records[i].width, 28u) << i;
    EXPECT_EQ(records[i].height, 16u) << i;
  }
}

TEST(MidiaMiniaturas, WhatCannotGiveThumbnails) {
  process_result audio =
      run_process(midia_program(), {"--miniaturas", media_sample("so-audio.m4a"), "--quantas", "3"});
  EXPECT_EQ(audio.exit_code, 13);
  EXPECT_EQ(audio.err, "erro SEM_TRILHA 0x00000000 o arquivo não tem imagem de vídeo\n");
  EXPECT_EQ(audio.out, "");

  process_result missing = run_process(midia_program(), {"--miniaturas", media_sample("nada.mp4"), "--quantas", "3"});
  EXPECT_EQ(missing.exit_code, 7);
  EXPECT_EQ(missing.err.rfind("erro ENTRADA_ILEGIVEL 0x80070002 ", 0), 0u) << missing.err;
  EXPECT_EQ(missing.out, "");

  // A raw H.264 stream states no duration.
  process_result raw = run_process(midia_program(), {"--miniaturas", media_sample("cru.h264"), "--quantas", "3"});
  if (on_windows) {
    // This Wine's source does not open a raw H.264 stream at all.
    EXPECT_EQ(raw.exit_code, 7) << raw.err;
  } else {
    EXPECT_EQ(raw.exit_code, 7);
    EXPECT_EQ(raw.err, "erro ENTRADA_ILEGIVEL 0x00000000 o vídeo não informa a duração: sem miniaturas\n");
  }
  EXPECT_EQ(raw.out, "");
}

}  // namespace
}  // namespace vortaline::media::testing
