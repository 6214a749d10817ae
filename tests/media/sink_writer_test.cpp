// The Linux sink writer through the encoder building blocks, the way the commands drive it, with
// every written file checked by ffprobe: H.264 Main at constant bit rate with its key frames
// where the settings put them and the rotation in the track header, AAC-LC at the asked rate and
// channels, the durations of what was written; the refusals Windows' encoders give; pictures in
// buffers whose rows are wider than the picture; a file that stops growing while the writer's
// thread writes.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "ffprobe_view.h"
#include "media/encoder_blocks.h"
#include "media/errors.h"
#include "media/mp4_rotation.h"
#include "media/platform/platform.h"
#include "media/platform_start.h"
#include "midia_process.h"

namespace vortaline::media {
namespace {

using testing::ffprobe;
using testing::ffprobe_file;
using testing::temp_dir;

// A buffer with a 2-D form: rows `pitch` bytes apart, as the Linux reader hands out pictures.
class pitched_buffer final : public media_buffer {
 public:
  pitched_buffer(std::vector<std::uint8_t> bytes, std::int32_t pitch) : bytes_(std::move(bytes)), pitch_(pitch) {}
  hresult lock(std::uint8_t** data, std::uint32_t* max_length, std::uint32_t* current) override {
    *data = bytes_.data();
    // The lengths cover the whole allocation, padding included, so the plain lock alone does not
    // tell where a picture row ends; that takes the pitch from lock_2d.
    if (max_length) *max_length = static_cast<std::uint32_t>(bytes_.size());
    if (current) *current = static_cast<std::uint32_t>(bytes_.size());
    return s_ok;
  }
  hresult unlock() override { return s_ok; }
  hresult lock_2d(std::uint8_t** scan0, std::int32_t* pitch) override {
    *scan0 = bytes_.data();
    *pitch = pitch_;
    return s_ok;
  }
  hresult unlock_2d() override { return s_ok; }
  // The request is accepted but changes nothing: the current length stays the size of the vector
  // given at construction.
  hresult set_current_length(std::uint32_t) override { return s_ok; }
  std::uint32_t current_length() const override { return static_cast<std::uint32_t>(bytes_.size()); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::int32_t pitch_;
};

// Times and durations count units of 100 ns, so one second is 10000000 and a picture at 25 per
// second lasts 400000.
std::unique_ptr<media_sample> sample_of(std::shared_ptr<media_buffer> buffer, std::int64_t time, std::int64_t duration) {
  std::unique_ptr<media_sample> sample;
  create_sample(&sample);
  sample->add_buffer(std::move(buffer));
  sample->set_sample_time(time);
  sample->set_sample_duration(duration);
  return sample;
}

// Picture n of a moving, noisy pattern (so that the encoder has work at any bit rate).
std::unique_ptr<media_sample> picture(std::uint32_t width, std::uint32_t height, int n, std::int64_t time,
                                      std::int64_t duration) {
  std::shared_ptr<media_buffer> buffer;
  // NV12 holds one brightness byte per pixel, then half as many bytes of interleaved colour:
  // 640x360 takes 230400 + 115200 = 345600 bytes.
  const std::uint32_t size = width * height * 3 / 2;
  create_memory_buffer(size, &buffer);
  std::uint8_t* bytes = nullptr;
  buffer->lock(&bytes, nullptr, nullptr);
  // The seed depends on n alone, so the noise differs from picture to picture yet is the same in
  // every run.
  std::uint32_t seed = 12345u + static_cast<std::uint32_t>(n) * 7919u;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // The moving gradient gives at most 127 and the top five bits of the seed at most 31, so the
      // sum stays at or below 158 and fits the byte.
      bytes[y * width + x] = static_cast<std::uint8_t>(((x + y + 3 * n) & 0xFF) / 2 + (seed >> 27));
    }
  // 128 is the neutral value of both colour components, which leaves the picture grey.
  std::memset(bytes + width * height, 128, size - width * height);
  buffer->unlock();
  buffer->set_current_length(size);
  return sample_of(buffer, time, duration);
}

// `frames` of 16-bit PCM: a tone with a little noise in every channel.
std::unique_ptr<media_sample> sound(std::uint32_t rate, std::uint32_t channels, std::uint32_t frames, std::int64_t time,
                                    std::uint64_t first_frame) {
  std::shared_ptr<media_buffer> buffer;
  const std::uint32_t size = frames * channels * 2;
  create_memory_buffer(size, &buffer);
  std::uint8_t* bytes = nullptr;
  buffer->lock(&bytes, nullptr, nullptr);
  auto* values = reinterpret_cast<std::int16_t*>(bytes);
  std::uint32_t seed = 99;
  for (std::uint32_t i = 0; i < frames; ++i)
    for (std::uint32_t c = 0; c < channels; ++c) {
      seed = seed * 1664525u + 1013904223u;
      // Time counts from the start of the stream rather than of this piece, so the tone carries on
      // without a jump where one sample ends and the next begins.
      double t = static_cast<double>(first_frame + i) / rate;
      // The channels get different tones, 440 Hz for the first and 660 Hz for the second. The
      // noise runs from -512 to 511, so the sum stays within about 8512 of zero, well inside 16
      // bits.
      values[i * channels + c] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * (440 + 220 * c) * t) +
                                                           static_cast<int>(seed >> 22) - 512);
    }
  buffer->unlock();
  buffer->set_current_length(size);
  return sample_of(buffer, time, static_cast<std::int64_t>(frames) * 10000000 / rate);
}

media_type nv12_type(std::uint32_t width, std::uint32_t height) {
  media_type t;
  t.set_guid(media_key::major_type, media_guids::major_video);
  t.set_guid(media_key::subtype, media_guids::video_nv12);
  // Width goes in the upper 32 bits and height in the lower. The cast must come before the shift,
  // since shifting a 32-bit value by 32 is undefined.
  t.set_u64(media_key::frame_size, static_cast<std::uint64_t>(width) << 32 | height);
  return t;
}

// Clears the recorded error on both sides of a test, so one that provokes a failure on purpose
// leaves nothing for the next to read. If the platform does not start, the fatal assertion in
// SetUp keeps the test body from running.
class SinkWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_error_state_for_tests();
    ASSERT_EQ(require_media_platform(), 0);
  }
  void TearDown() override { reset_error_state_for_tests(); }
  temp_dir dir;
};

// Follows the full order of calls: streams added, their input types set, writing begun, samples
// written, file finalised. The finished file is then read by ffprobe, independently of the
// writer's own answers.
TEST_F(SinkWriter, VideoAndSoundComeOutAsTheBlocksDescribeThem) {
  const std::string path = dir / "saida.mp4";
  constexpr std::uint32_t width = 640, height = 360, fps = 25, kbps = 800, rate = 48000;
  constexpr int frames = 100;  // 4 s
  std::unique_ptr<sink_writer> writer;
  ASSERT_EQ(create_mp4_writer(path, true, &writer), 0);
  media_type h264, params, aac, pcm;
  ASSERT_EQ(make_h264_type(width, height, fps, 1, kbps * 1000, 90, 0, 0, &h264), 0);
  ASSERT_EQ(make_h264_params(kbps * 1000, fps, &params), 0);
  ASSERT_EQ(make_aac_type(rate, 2, 128, &aac), 0);
  ASSERT_EQ(make_pcm_type(rate, 2, &pcm), 0);
  // 9 is no index this writer would give out for two streams, so an add_stream that left the
  // variable alone would make the next call fail.
  std::uint32_t video = 9, audio = 9;
  ASSERT_EQ(writer->add_stream(h264, &video), s_ok);
  ASSERT_EQ(writer->set_input_media_type(video, nv12_type(width, height), &params), s_ok);
  ASSERT_EQ(writer->add_stream(aac, &audio), s_ok);
  ASSERT_EQ(writer->set_input_media_type(audio, pcm, nullptr), s_ok);
  ASSERT_EQ(writer->begin_writing(), s_ok);
  // Sound in 40 ms pieces beside each picture, as a reader interleaves them.
  for (int n = 0; n < frames; ++n) {
    // The time is worked out from n instead of being summed up, so no rounding could pile up.
    // Picture 50 starts at 20000000, the two seconds where the second key frame is expected.
    const std::int64_t t = static_cast<std::int64_t>(n) * 10000000 / fps;
    ASSERT_EQ(writer->write_sample(video, *picture(width, height, n, t, 10000000 / fps)), s_ok) << n;
    // 48000 / 25 gives 1920 frames, exactly 40 ms, and piece n starts at frame n * 1920, so the
    // sound has neither gaps nor overlaps.
    ASSERT_EQ(writer->write_sample(audio, *sound(rate, 2, rate / fps, t, static_cast<std::uint64_t>(n) * rate / fps)),
              s_ok);
  }
  ASSERT_EQ(writer->finalize(), s_ok);
  writer.reset();

  ffprobe_file f = ffprobe(path);
  ASSERT_TRUE(f.read);
  ASSERT_EQ(f.streams.size(), 2u);
  const auto* v = f.first("video");
  const auto* a = f.first("audio");
  ASSERT_TRUE(v && a);
  EXPECT_EQ(v->codec, "h264");
  EXPECT_EQ(v->profile, "Main");
  EXPECT_EQ(v->width, 640);
  EXPECT_EQ(v->height, 360);
  EXPECT_EQ(v->rotation, 90);
  // Reading the rotation a second way shows that the converter's own parser and ffprobe agree on
  // the same file.
  EXPECT_EQ(mp4_track_rotation(path), 90) << "the track header's matrix, read by the converter itself";
  EXPECT_EQ(v->packets, frames);
  EXPECT_NEAR(v->duration, 4.0, 1.0 / fps);
  // Key frames exactly every two seconds (50 frames), none in between.
  ASSERT_EQ(v->key_times.size(), 2u);
  EXPECT_NEAR(v->key_times[0], 0.0, 0.001);
  EXPECT_NEAR(v->key_times[1], 2.0, 0.001);
  EXPECT_NEAR(v->bit_rate(), kbps * 1000.0, kbps * 100.0) << "constant bit rate within 10 % over the whole file";
  EXPECT_EQ(a->codec, "aac");
  EXPECT_EQ(a->profile, "LC");
  EXPECT_EQ(a->sample_rate, 48000);
  EXPECT_EQ(a->channels, 2);
  // AAC packs 1024 frames to a packet. Four seconds are 192000 frames, or 187.5 packets, so the
  // end may be off by up to one packet, about 21 ms.
  EXPECT_NEAR(a->duration, 4.0, 1024.0 / rate);
  EXPECT_NEAR(f.duration, 4.0, 1.0 / fps);
}

// M4A files of sound alone, fed in one-second samples with a shorter last one.
TEST_F(SinkWriter, SoundAloneAtEachRateAndChannelCount) {
  struct row {
    std::uint32_t rate, channels, kbps;
  } rows[] = {{44100, 1, 96}, {44100, 2, 128}, {48000, 1, 160}, {48000, 2, 192}};
  for (const row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.rate << " Hz, " << r.channels << " ch, " << r.kbps << " kbit/s");
    // Rate and channel count are both in the name, so the four rows write four separate files.
    const std::string path = dir / ("som-" + std::to_string(r.rate) + "-" + std::to_string(r.channels) + ".m4a");
    std::unique_ptr<sink_writer> writer;
    ASSERT_EQ(create_mp4_writer(path, false, &writer), 0);
    media_type aac, pcm;
    make_aac_type(r.rate, r.channels, r.kbps, &aac);
    make_pcm_type(r.rate, r.channels, &pcm);
    std::uint32_t stream = 9;
    ASSERT_EQ(writer->add_stream(aac, &stream), s_ok);
    ASSERT_EQ(writer->set_input_media_type(stream, pcm, nullptr), s_ok);
    ASSERT_EQ(writer->begin_writing(), s_ok);
    // At 44100 Hz the pieces are 44100, 44100 and 22050 frames, 110250 in all. The half-length
    // last one checks that a sample need not match the size of those before it.
    const std::uint32_t pieces[] = {r.rate, r.rate, r.rate / 2};  // 2.5 s
    std::uint64_t done = 0;
    for (std::uint32_t frames : pieces) {
      // `done` gives both the sample's time and the tone's phase, and is raised only after the
      // write: the pieces start at 0, 10000000 and 20000000.
      ASSERT_EQ(writer->write_sample(stream, *sound(r.rate, r.channels, frames,
                                                    static_cast<std::int64_t>(done) * 10000000 / r.rate, done)),
                s_ok);
      done += frames;
    }
    ASSERT_EQ(writer->finalize(), s_ok);
    writer.reset();
    ffprobe_file f = ffprobe(path);
    ASSERT_TRUE(f.read);
    ASSERT_EQ(f.streams.size(), 1u);
    const auto& a = f.streams[0];
    EXPECT_EQ(a.codec, "aac");
    EXPECT_EQ(a.profile, "LC");
    EXPECT_EQ(a.sample_rate, r.rate);
    EXPECT_EQ(a.channels, r.channels);
    EXPECT_NEAR(f.duration, 2.5, 1024.0 / r.rate);
    EXPECT_NEAR(a.bit_rate(), r.kbps * 1000.0, r.kbps * 100.0) << "within 10 %";
  }
}

// A picture whose rows lie `pitch` bytes apart, the bytes between rows set to white: the encoded
// picture must hold the dark left half and the bright right half, and none of the padding.
TEST_F(SinkWriter, PicturesInWideRowsAreReadAtTheirPitch) {
  constexpr std::uint32_t width = 200, height = 120;
  // Each row has 56 bytes of padding after its 200 pixels. A writer that took the rows as 200
  // bytes apart would slip 56 bytes further with each row and mix dark, bright and white.
  constexpr std::int32_t pitch = 256;
  const std::string path = dir / "passo.mp4";
  std::unique_ptr<sink_writer> writer;
  ASSERT_EQ(create_mp4_writer(path, false, &writer), 0);
  media_type h264, params;
  make_h264_type(width, height, 10, 1, 2000000, 0, 1, 1, &h264);
  make_h264_params(2000000, 10, &params);
  std::uint32_t stream = 9;
  ASSERT_EQ(writer->add_stream(h264, &stream), s_ok);
  ASSERT_EQ(writer->set_input_media_type(stream, nv12_type(width, height), &params), s_ok);
  ASSERT_EQ(writer->begin_writing(), s_ok);
  for (int n = 0; n < 10; ++n) {
    // Room for 180 rows of 256 bytes, 120 of brightness and 60 of colour, all white at first. The
    // loops below overwrite just the first 200 bytes of each row.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(pitch) * height * 3 / 2, 255);
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x) bytes[y * pitch + x] = x < width / 2 ? 40 : 200;
    // The colour rows start after `height` full rows of `pitch` bytes, not after width * height
    // bytes, and keep the same pitch.
    for (std::uint32_t y = 0; y < height / 2; ++y)
      std::memset(bytes.data() + static_cast<std::size_t>(pitch) * (height + y), 128, width);
    auto buffer = std::make_shared<pitched_buffer>(std::move(bytes), pitch);
    ASSERT_EQ(writer->write_sample(stream, *sample_of(buffer, n * 1000000, 1000000)), s_ok);
  }
  ASSERT_EQ(writer->finalize(), s_ok);
  writer.reset();

  // The file is decoded again by the project's own reader, because the pixels are what is tested
  // here and ffprobe's view of the streams would not show them.
  std::unique_ptr<source_reader> reader;
  ASSERT_EQ(open_source_reader(path, {}, &reader), s_ok);
  ASSERT_EQ(reader->set_current_media_type(0, nv12_type(width, height)), s_ok);
  std::uint32_t actual = 0, flags = 0;
  std::int64_t time = 0;
  std::unique_ptr<media_sample> decoded;
  ASSERT_EQ(reader->read_sample(0, &actual, &flags, &time, &decoded), s_ok);
  ASSERT_TRUE(decoded);
  std::shared_ptr<media_buffer> buffer;
  ASSERT_EQ(decoded->contiguous_buffer(&buffer), s_ok);
  std::uint8_t* scan0 = nullptr;
  // The decoded rows have a pitch of their own, which need be neither 200 nor 256, so the sums
  // below step by the value lock_2d returns.
  std::int32_t decoded_pitch = 0;
  ASSERT_EQ(buffer->lock_2d(&scan0, &decoded_pitch), s_ok);
  double left = 0, right = 0;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) (x < width / 2 ? left : right) += scan0[y * decoded_pitch + x];
  // Each half holds 100 * 120 = 12000 pixels, which turns the sums into means. The tolerance of 4
  // leaves room for lossy coding, while padding or shifted rows would move the means much further.
  left /= width / 2 * height;
  right /= width / 2 * height;
  EXPECT_NEAR(left, 40, 4);
  EXPECT_NEAR(right, 200, 4);
  std::uint8_t* chroma = scan0 + static_cast<std::ptrdiff_t>(decoded_pitch) * height;
  EXPECT_NEAR(chroma[0], 128, 4);
  // The last colour byte of the picture, row 59 and column 199, is the one right beside the
  // padding, where white would bleed in first.
  EXPECT_NEAR(chroma[(height / 2 - 1) * decoded_pitch + width - 1], 128, 4);
  buffer->unlock_2d();
}

// Formats Windows' encoders refuse, refused where they refuse them: when the input is set.
TEST_F(SinkWriter, FormatsTheEncodersRefuse) {
  media_type pcm44, pcm48, pcm32, pcm48_8bit;
  make_pcm_type(44100, 2, &pcm44);
  make_pcm_type(48000, 2, &pcm48);
  make_pcm_type(32000, 2, &pcm32);
  make_pcm_type(48000, 2, &pcm48_8bit);
  // Starts as a valid 16-bit type and changes this one field, so that the sample size is what gets
  // it refused.
  pcm48_8bit.set_u32(media_key::audio_bits_per_sample, 8);
  media_type aac48, aac32, aac48_100k, aac48_6ch;
  make_aac_type(48000, 2, 128, &aac48);
  make_aac_type(32000, 2, 128, &aac32);
  make_aac_type(48000, 2, 100, &aac48_100k);
  make_aac_type(48000, 6, 192, &aac48_6ch);
  media_type pcm48_6ch;
  make_pcm_type(48000, 6, &pcm48_6ch);
  media_type h264, h264_odd, params;
  make_h264_type(320, 240, 30, 1, 500000, 0, 1, 1, &h264);
  make_h264_type(321, 240, 30, 1, 500000, 0, 1, 1, &h264_odd);
  make_h264_params(500000, 30, &params);
  struct row {
    const char* what;
    // The outputs refer to the local types above, which outlive the table; the inputs are held by
    // value because some are temporaries from nv12_type.
    const media_type& output;
    media_type input;
  } rows[] = {
      {"sound at a rate the encoder does not take", aac32, pcm32},
      {"input at another rate than the output", aac48, pcm44},
      {"8-bit input", aac48, pcm48_8bit},
      {"a bit rate outside the encoder's four", aac48_100k, pcm48},
      {"six channels", aac48_6ch, pcm48_6ch},
      {"a picture of another size than the output", h264, nv12_type(640, 480)},
      {"an odd width", h264_odd, nv12_type(321, 240)},
      {"PCM offered to the video encoder", h264, pcm48},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    std::unique_ptr<sink_writer> writer;
    ASSERT_EQ(create_mp4_writer(dir / "recusa.mp4", false, &writer), 0);
    std::uint32_t stream = 9;
    // Adding the stream must succeed even for an output the encoder cannot make, such as the odd
    // width. The refusal is expected one call later.
    ASSERT_EQ(writer->add_stream(r.output, &stream), s_ok);
    EXPECT_EQ(writer->set_input_media_type(stream, r.input, &params), mf_e_invalidmediatype);
  }
}

// Makes the calls too early, too late or with a wrong stream, on one writer. After each refusal
// the same writer goes on to a proper call, which shows that a refused call does not spoil it.
TEST_F(SinkWriter, CallsOutOfTurnAndFilesThatCannotBeMade) {
  std::unique_ptr<sink_writer> writer;
  std::string missing_folder = dir / "nao-existe";
  EXPECT_EQ(create_mp4_writer(missing_folder + "/saida.mp4", false, &writer), err_saida_nao_gravou);
  EXPECT_EQ(current_error().hresult, 0x80070003u);
  EXPECT_FALSE(writer);
  // The failed creation left its error on record; it is cleared before the writer that should
  // succeed is made.
  reset_error_state_for_tests();

  ASSERT_EQ(create_mp4_writer(dir / "ordem.m4a", false, &writer), 0);
  EXPECT_EQ(writer->begin_writing(), mf_e_invalidrequest) << "no stream";
  media_type aac, pcm, wmv;
  make_aac_type(44100, 2, 96, &aac);
  make_pcm_type(44100, 2, &pcm);
  wmv.set_guid(media_key::major_type, media_guids::major_video);
  wmv.set_guid(media_key::subtype, media_subtype(fourcc('W', 'M', 'V', '3')));
  std::uint32_t stream = 9;
  // Unlike the formats in the test above, a subtype the writer cannot store at all is refused as
  // soon as the stream is added.
  EXPECT_EQ(writer->add_stream(wmv, &stream), mf_e_invalidmediatype);
  ASSERT_EQ(writer->add_stream(aac, &stream), s_ok);
  EXPECT_EQ(writer->begin_writing(), mf_e_transform_type_not_set) << "no input type";
  EXPECT_EQ(writer->set_input_media_type(stream + 1, pcm, nullptr), mf_e_invalidstreamnumber);
  ASSERT_EQ(writer->set_input_media_type(stream, pcm, nullptr), s_ok);
  EXPECT_EQ(writer->write_sample(stream, *sound(44100, 2, 100, 0, 0)), mf_e_invalidrequest) << "before begin";
  ASSERT_EQ(writer->begin_writing(), s_ok);
  EXPECT_EQ(writer->add_stream(aac, &stream), mf_e_invalidrequest) << "after begin";
  // A tick at half a second is accepted, and the sample at time 0 that follows is still taken.
  EXPECT_EQ(writer->send_stream_tick(stream, 5000000), s_ok);
  ASSERT_EQ(writer->write_sample(stream, *sound(44100, 2, 44100, 0, 0)), s_ok);
  EXPECT_EQ(writer->finalize(), s_ok);
  EXPECT_EQ(writer->finalize(), mf_e_invalidrequest) << "finalised once";
}

// The encoders work on the writer's own thread, so a file that cannot grow fails a later call
// rather than the one whose sample reached the limit: from then on every call gives the same
// answer and nothing hangs. A writer dropped with samples still queued closes without them.
TEST_F(SinkWriter, AFileThatCannotGrowFailsTheCallsThatFollow) {
  constexpr std::uint32_t width = 320, height = 240, fps = 25;
  // The assertions return from the enclosing function without a value, so the lambda returns
  // nothing and hands the writer and stream back through pointers.
  auto start = [&](const std::string& path, std::unique_ptr<sink_writer>* writer, std::uint32_t* stream) {
    ASSERT_EQ(create_mp4_writer(path, false, writer), 0);
    media_type h264, params;
    make_h264_type(width, height, fps, 1, 4000000, 0, 1, 1, &h264);
    make_h264_params(4000000, fps, &params);
    ASSERT_EQ((*writer)->add_stream(h264, stream), s_ok);
    ASSERT_EQ((*writer)->set_input_media_type(*stream, nv12_type(width, height), &params), s_ok);
    ASSERT_EQ((*writer)->begin_writing(), s_ok);
  };
  std::unique_ptr<sink_writer> writer;
  std::uint32_t stream = 9;
  {
    // Files of this process stop at 256 KiB for a while: a write past it fails with EFBIG.
    struct file_limit {
      rlimit old{};
      void (*old_handler)(int) = nullptr;
      file_limit() {
        getrlimit(RLIMIT_FSIZE, &old);
        // By default SIGXFSZ ends the process. It is ignored before the limit drops, so a write
        // past the limit returns an error instead.
        old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        // Only the soft limit is lowered; the hard one stays, so the destructor can raise the
        // limit again without privileges.
        small.rlim_cur = 256 * 1024;
        setrlimit(RLIMIT_FSIZE, &small);
      }
      ~file_limit() {
        // The limit goes back first and the handler second, so no write can meet the small limit
        // with the default action in force.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, old_handler);
      }
    } limit;
    start(dir / "cheio.mp4", &writer, &stream);
    hresult first = s_ok;
    int n = 0;
    // At 4 Mbit/s, 256 KiB is about half a second, or some 13 pictures, and 250 pictures are ten
    // seconds, which leaves ample room for queueing. n also rises after the failing call, so it
    // ends as the number of calls made. The LL in the times matters from picture 215 on, where the
    // product passes the range of int.
    for (; n < 250 && !failed(first); ++n)
      first = writer->write_sample(stream, *picture(width, height, n, n * 10000000LL / fps, 10000000 / fps));
    ASSERT_TRUE(failed(first)) << "250 pictures at 4 Mbit/s pass 256 KiB";
    EXPECT_GT(n, 1) << "the failure comes after the sample that met it";
    // The first failure is the reference: a later write and finalize must both return that same
    // code, not a new one.
    EXPECT_EQ(writer->write_sample(stream, *picture(width, height, n, n * 10000000LL / fps, 0)), first);
    EXPECT_EQ(writer->finalize(), first);
    // Dropped inside the block, so the failed writer also has to close while the limit still
    // holds.
    writer.reset();
  }

  // The limit is lifted by now, so these writes must succeed; what is tested is leaving without
  // finalize.
  start(dir / "largado.mp4", &writer, &stream);
  for (int n = 0; n < 40; ++n)
    ASSERT_EQ(writer->write_sample(stream, *picture(width, height, n, n * 10000000LL / fps, 10000000 / fps)), s_ok);
  // No result is checked: the test passes when the destructor returns, which it would not if it
  // waited forever on the writer's thread.
  writer.reset();
}

}  // namespace
}  // namespace vortaline::media
