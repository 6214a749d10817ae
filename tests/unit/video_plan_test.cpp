#include "media/video_plan.h"

#include <gtest/gtest.h>

#include <vector>

namespace vortaline::media {
namespace {

TEST(VideoPlan, EncodedSize) {
  struct row {
    std::uint32_t width, height, par_num, par_den;
    std::int32_t lado;
    picture_size expected;
  };
  // The steps run in order: pixel aspect, scaling to lado, rounding to even, with 16 as the least
  // side. For 1440x1080 at 4:3 the square-pixel picture is 1920x1080, and lado 720 then makes it
  // 1280x720. For lado 8, 1920x1080 would shrink to about 14x8, so both sides are raised to 16.
  const row rows[] = {
      {1920, 1080, 1, 1, 720, {1280, 720}},   // the shorter side brought to lado
      {1080, 1920, 1, 1, 720, {720, 1280}},   // portrait: lado is still the shorter side
      {1920, 1080, 1, 1, 1080, {1920, 1080}}, // lado equal to the shorter side changes nothing
      {1920, 1080, 1, 1, 2160, {1920, 1080}}, // never enlarged
      {1920, 1080, 1, 1, 0, {1920, 1080}},
      {1281, 721, 1, 1, 0, {1280, 720}},      // odd sides rounded down to even
      {16, 16, 1, 1, 0, {16, 16}},
      {17, 17, 1, 1, 0, {16, 16}},
      {19, 33, 1, 1, 0, {18, 32}},
      {720, 576, 16, 15, 0, {768, 576}},      // wide pixels widen the picture
      {720, 576, 8, 9, 0, {720, 648}},        // tall pixels heighten it
      {720, 480, 0, 1, 0, {720, 480}},        // an aspect with a zero half is ignored
      {1440, 1080, 4, 3, 720, {1280, 720}},   // square pixels first, then lado
      {1920, 1080, 1, 1, 8, {16, 16}},        // a tiny lado still gives the encoder 16
      {1000, 999, 1, 1, 500, {500, 500}},     // 500.5 rounds up to 501, then down to even
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.width << "x" << r.height << " " << r.par_num << ":" << r.par_den
                                    << " lado " << r.lado);
    EXPECT_EQ(encoded_size(r.width, r.height, r.par_num, r.par_den, r.lado), r.expected);
  }
}

TEST(VideoPlan, AHugePixelAspectDoesNotWrapTheSize) {
  // The widened side is 4000000 * 100000000 = 4e14, far beyond 32 bits. The exact width is left
  // open; it has to stay above the source's and even.
  picture_size s = encoded_size(4000000, 16, 100000000, 1, 0);
  EXPECT_GT(s.width, 4000000u);
  EXPECT_EQ(s.width % 2, 0u);
  EXPECT_EQ(s.height, 16u);
}

TEST(VideoPlan, FrameRateAndItsRoundedValue) {
  EXPECT_EQ(encoding_rate(25, 1), (frame_rate{25, 1, 25}));
  // 30000/1001 is about 29.97, so the whole-number rate is 30 while the exact fraction is kept.
  EXPECT_EQ(encoding_rate(30000, 1001), (frame_rate{30000, 1001, 30}));
  EXPECT_EQ(encoding_rate(0, 1), (frame_rate{30, 1, 30})) << "no rate: 30/1";
  EXPECT_EQ(encoding_rate(24, 0), (frame_rate{30, 1, 30}));
  // Only the rounded value is replaced; the fraction stays 1/3.
  EXPECT_EQ(encoding_rate(1, 3), (frame_rate{1, 3, 30})) << "a rate that rounds to 0 counts as 30";
  // 2.5 rounds up to 3.
  EXPECT_EQ(encoding_rate(5, 2), (frame_rate{5, 2, 3}));
}

TEST(VideoPlan, AudioSettings) {
  // The asked rate goes up to the next of 96, 128, 160 and 192: 97 gives 128, and 500 stops at
  // 192. Zero and negative values give the lowest.
  const std::pair<std::int32_t, std::uint32_t> kbps[] = {{0, 96},    {96, 96},   {97, 128},  {100, 128}, {128, 128},
                                                         {129, 160}, {160, 160}, {161, 192}, {500, 192}, {-5, 96}};
  for (auto [asked, given] : kbps) EXPECT_EQ(audio_kbps_for(asked), given) << asked;
  EXPECT_EQ(audio_output_rate(48000), 48000u);
  EXPECT_EQ(audio_output_rate(44100), 44100u);
  EXPECT_EQ(audio_output_rate(96000), 44100u);
  EXPECT_EQ(audio_output_rate(8000), 44100u);
  EXPECT_EQ(audio_output_channels(1), 1u);
  EXPECT_EQ(audio_output_channels(2), 2u);
  EXPECT_EQ(audio_output_channels(6), 2u);
}

// Samples stamped with gaps, overlaps and a late start come out as one run from the first stamp.
TEST(VideoPlan, AudioTimelineIgnoresTheDecodersStampsAfterTheFirst) {
  audio_timeline timeline(48000);
  struct in {
    std::int64_t decoder_time;
    std::uint64_t frames;
  };
  // After the first stamp the decoder's times jump ahead, then back to 0, yet only the frame
  // counts should move the output.
  const in samples[] = {{1000000, 1024}, {5000000, 1024}, {0, 480}, {1234567, 48000}};
  std::vector<audio_timeline::stamp> out;
  for (const in& s : samples) out.push_back(timeline.next(s.decoder_time, s.frames));
  // 1024 frames at 48 kHz are 213333.33 units; times come from the running total, so rounding
  // never accumulates.
  EXPECT_EQ(out[0].time, 1000000);
  EXPECT_EQ(out[0].duration, 213333);
  EXPECT_EQ(out[1].time, 1000000 + 213333);
  // 2048 frames are 426666.67 units, rounded to 426667; adding the rounded 213333 twice would give
  // 426666.
  EXPECT_EQ(out[2].time, 1000000 + 426667);
  EXPECT_EQ(out[2].duration, 100000);
  EXPECT_EQ(out[3].time, 1000000 + 526667);
  EXPECT_EQ(out[3].duration, 10000000);
  // One unit of slack, since times and durations are whole numbers of units.
  for (std::size_t i = 1; i < out.size(); ++i)
    EXPECT_LE(std::llabs(out[i].time - (out[i - 1].time + out[i - 1].duration)), 1) << "no gap before sample " << i;
  EXPECT_EQ(timeline.frames_total(), 1024u + 1024 + 480 + 48000);
}

TEST(VideoPlan, AudioTimelineAtOddRatesOverHours) {
  audio_timeline timeline(44100);
  std::int64_t last_end = 0;
  for (int i = 0; i < 6 * 3600 * 44100 / 1024; ++i) {
    audio_timeline::stamp s = timeline.next(20000, 1024);
    if (i > 0) ASSERT_LE(std::llabs(s.time - last_end), 1);
    last_end = s.time + s.duration;
  }
  // Six hours of frames end where they should, to the unit.
  const std::uint64_t frames = timeline.frames_total();
  EXPECT_NEAR(static_cast<double>(last_end), 20000 + static_cast<double>(frames) * 1e7 / 44100, 1.0);
}

// An encoder's pre-roll stamps the first sound before the file's start: the run starts at the
// start, and all of it is kept.
TEST(VideoPlan, AudioTimelineStartsNoEarlierThanTheFile) {
  for (std::int64_t first : {std::int64_t{-43000000}, std::int64_t{-1}}) {
    audio_timeline timeline(22050);
    audio_timeline::stamp a = timeline.next(first, 22050);
    audio_timeline::stamp b = timeline.next(first + 10000000, 22050);
    EXPECT_EQ(a.time, 0) << first;
    EXPECT_EQ(b.time, 10000000) << first;
    EXPECT_EQ(b.time + b.duration, 20000000) << first;
  }
}

TEST(VideoPlan, AudioMayEndUpToOneAndAHalfSecondsEarly) {
  struct row {
    std::int64_t video_end, audio_end, source_duration;
    bool refused;
  };
  // The limit of 1.5 s is 15000000 units and is itself accepted; one unit more is refused. In the
  // row with video_end at 13 s the picture is cut to the source's 10 s, so audio ending at 9 s is
  // 1 s early, not 4.
  const row rows[] = {
      {100000000, 80000000, 100000000, true},   // 2 s early
      {100000000, 90000000, 100000000, false},  // 1 s early
      {100000000, 85000000, 100000000, false},  // exactly 1.5 s: still accepted
      {100000000, 84999999, 100000000, true},
      {130000000, 90000000, 100000000, false},  // the picture counts only up to the source's duration
      {100000000, 80000000, 0, true},           // unknown duration: the last frame's end
  };
  for (const row& r : rows) {
    stream_ends ends = measured_ends(r.video_end, r.audio_end, r.source_duration);
    EXPECT_EQ(audio_ends_too_early(ends), r.refused) << ends.video_s << " " << ends.audio_s;
  }
  stream_ends ends = measured_ends(130000000, 90000000, 100000000);
  EXPECT_DOUBLE_EQ(ends.video_s, 10.0);
  EXPECT_DOUBLE_EQ(ends.audio_s, 9.0);
}

TEST(VideoPlan, ProgressSteps) {
  EXPECT_FALSE(progress_to_print(5, 0, 0)) << "no duration, no progress";
  EXPECT_FALSE(progress_to_print(0.03, 10, 0)) << "below one step";
  // 0.04 of 10 s is 0.004, which just reaches one step; 0.03 gives 0.003 and prints nothing.
  EXPECT_DOUBLE_EQ(*progress_to_print(0.04, 10, 0), 0.004);
  EXPECT_DOUBLE_EQ(*progress_to_print(12, 10, 0.5), 0.999) << "clamped below the end";
  // The clamped value equals the one last printed, so the end is not repeated.
  EXPECT_FALSE(progress_to_print(12, 10, 0.999));
  EXPECT_FALSE(progress_to_print(-1, 10, 0)) << "a negative time is 0";
  // A whole run prints at most one line per 0.004.
  double last = 0;
  int lines = 0;
  // The caller has to hand back the last printed value, or the step would be measured from the
  // wrong place. A frame is 1/100000 of the run, so a step takes about 400 frames and the run at
  // most 250 lines.
  for (int frame = 0; frame < 100000; ++frame)
    if (auto p = progress_to_print(frame / 30.0, 100000 / 30.0, last)) last = *p, ++lines;
  EXPECT_LE(lines, 250);
  EXPECT_GE(lines, 240);
}

TEST(VideoPlan, WrittenFileChecksInOrder) {
  const source_facts plain{10.0, 0, 0, true};
  const source_facts rotated{10.0, 90, 90, false};
  // Here the rotation is 90 but the input's track header gave none, marked by -1.
  const source_facts rotated_attr_only{10.0, 90, -1, false};
  struct row {
    const char* what;
    written_facts written;
    source_facts source;
    int track_rotation;
    written_fault expected;
  };
  // The first fault found decides: the second row also lacks audio and a duration, yet only the
  // missing video is reported. Lengths may differ by 1.5 s, so 8.5 against 10 passes and 8.4 does
  // not.
  const row rows[] = {
      {"passes", {true, true, 10.02, 0}, plain, -1, written_fault::none},
      {"no video wins over everything", {false, false, 0, 0}, plain, -1, written_fault::no_video},
      {"audio lost", {true, false, 10.0, 0}, plain, -1, written_fault::lost_audio},
      {"1.6 s short", {true, true, 8.4, 0}, plain, -1, written_fault::duration_differs},
      {"1.5 s short is fine", {true, true, 8.5, 0}, plain, -1, written_fault::none},
      {"no duration", {true, true, 0, 0}, {0, 0, -1, true}, -1, written_fault::no_duration},
      {"rotation reported by the stream", {true, false, 10, 90}, rotated, -1, written_fault::none},
      {"rotation found in the track header", {true, false, 10, 0}, rotated, 90, written_fault::none},
      {"rotation lost", {true, false, 10, 0}, rotated, 0, written_fault::rotation_lost},
      {"track header unreadable", {true, false, 10, 0}, rotated, -1, written_fault::rotation_lost},
      {"another rotation", {true, false, 10, 0}, rotated, 270, written_fault::rotation_lost},
      {"expected from the stream when the input has no track header", {true, false, 10, 0}, rotated_attr_only, 90,
       written_fault::none},
  };
  for (const row& r : rows) {
    int asked = 0;
    // The track header's rotation is passed as a callback and not as a value, which lets the test
    // count how often it is asked for; -1 stands for an unreadable header.
    written_fault fault = check_written(r.written, r.source, [&] {
      ++asked;
      return r.track_rotation;
    });
    EXPECT_EQ(fault, r.expected) << r.what;
    // With no rotation to keep, or one the stream already reports correctly, the callback must not
    // run.
    if (r.source.rotation == 0 || r.written.stream_rotation == r.source.rotation)
      EXPECT_EQ(asked, 0) << r.what << ": the track header is read only when the rotation needs it";
  }
}

}  // namespace
}  // namespace vortaline::media
