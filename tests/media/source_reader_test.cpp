// The Linux media platform on real files made with ffmpeg at test time: the source reader lists
// streams with the types Windows reports, and the duration; it decodes to the types a caller asks
// for, seeks, selects streams and names their languages; the codec listing answers from the codecs
// this system has.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "ffmpeg_fixtures_linux.h"
#include "media/platform_start.h"
#include "media/platform/platform.h"

namespace vortaline::media {
namespace {

namespace fs = std::filesystem;

// Checks the media source reader end to end by reading small files that ffmpeg writes once for the
// whole suite. SetUpTestSuite fills the shared folder and the flag that the tests depending on
// ffmpeg's output assert first. A typical test opens its own reader, asks for an output type with
// set_current_media_type, then pulls samples until the end flag appears. The free helpers build
// the requested types, unpack attributes and copy sample bytes, so that sizes, times, pitch and
// colour can be compared with what the ffmpeg command lines asked for. The last test needs no
// files and exercises platform start, stop and codec lookup.
class SourceReader : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite. The && chain stops at the first file ffmpeg
  // cannot make and leaves made false, so the tests that need the files stop at their first line
  // instead of failing one by one. Order matters within the chain: retrato.mp4 is copied from
  // av.mp4, which has to exist by then.
  static void SetUpTestSuite() {
    files = std::make_unique<testing::ffmpeg_fixtures>("leitor");
    folder = files->folder();
    // These numbers return in the tests: 30 pictures a second for 2 seconds give the 60 pictures
    // and 60 packets counted later, and the 440 Hz tone is what the decoded sound is measured
    // against.
    made = files->make("av.mp4", "-f lavfi -i testsrc=size=320x180:rate=30:duration=2 -f lavfi "
                                 "-i sine=frequency=440:sample_rate=44100:duration=2 -c:v libx264 -pix_fmt yuv420p "
                                 "-c:a aac -ac 2 -shortest") &&
           // A phone's portrait video: the matrix turns the picture 90° clockwise.
           files->make("retrato.mp4", "-i " + folder + "/av.mp4 -c copy -metadata:s:v:0 rotate=270") &&
           files->make("anamorfico.mp4", "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -vf setsar=4/3 -c:v libx264") &&
           files->make("tom.wav", "-f lavfi -i sine=frequency=880:sample_rate=22050:duration=1 -ac 1 -c:a pcm_s16le") &&
           // Key frames every half second, so that a seek has somewhere to land before its target.
           files->make("quadros.mp4", "-f lavfi -i testsrc=size=320x180:rate=30:duration=2 -f lavfi "
                                      "-i sine=frequency=440:sample_rate=44100:duration=2 -c:v libx264 -g 15 -pix_fmt yuv420p "
                                      "-c:a aac -ac 2 -shortest") &&
           files->make("vermelho.mp4", "-f lavfi -i color=c=red:size=64x48:rate=10:duration=1 -c:v libx264 -pix_fmt yuv420p") &&
           files->make("duas.mkv", "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -f lavfi "
                                   "-i sine=frequency=880:sample_rate=44100:duration=2 -map 0 -map 1 -c:a aac "
                                   "-metadata:s:a:0 language=eng -metadata:s:a:1 language=ger") &&
           files->make("cru.mkv", "-f lavfi -i testsrc=size=32x24:rate=10:duration=1 -c:v rawvideo -pix_fmt yuv420p");
    // Plain text under a video extension, so the refusal has to come from the content and not from
    // the name. It is written outside the chain, whatever the value of made.
    std::ofstream(folder + "/texto.mp4") << "isto não é um vídeo\n";
    // A video codec this libavcodec does not know: the raw-video track renamed.
    std::ifstream raw(folder + "/cru.mkv", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(raw)), {});
    // If cru.mkv was not made, bytes is empty and the search finds nothing, which also turns made
    // false.
    std::size_t at = bytes.find("V_UNCOMPRESSED");
    made = made && at != std::string::npos;
    // Both names are 14 bytes long. Matroska stores the length of each element in front of it, so
    // a replacement of another length would break the file's structure and not just hide the
    // codec.
    if (at != std::string::npos) bytes.replace(at, 14, "V_VORTALINEXYZ");
    std::ofstream(folder + "/desconhecido.mkv", std::ios::binary) << bytes;
  }
  static void TearDownTestSuite() { files.reset(); }
  // Returns null when opening fails. EXPECT is used because gtest's ASSERT macros return without a
  // value and so cannot stand in a function that returns one.
  static std::unique_ptr<source_reader> open(const std::string& name, source_reader_options options = {}) {
    std::unique_ptr<source_reader> reader;
    EXPECT_EQ(open_source_reader(folder + "/" + name, options, &reader), s_ok) << name;
    return reader;
  }
  // Static because gtest creates a new fixture object for each test, while the files are made once
  // and shared. The tests only read these three members.
  static inline std::unique_ptr<testing::ffmpeg_fixtures> files;
  static inline std::string folder;
  static inline bool made = false;
};

// The odd starting value makes a getter that leaves v alone visible in the caller's comparison
// too, where a starting 0 could pass for a real answer such as a rotation of 0.
std::uint32_t u32(const media_type& t, media_key k) {
  std::uint32_t v = 0xDEAD;
  EXPECT_EQ(t.get_u32(k, v), s_ok);
  return v;
}

// Used for attributes that pack two 32-bit numbers, the first in the high half: a 320 by 180 frame
// is 320 << 32 | 180, and a rate of 30/1 is 30 << 32 | 1.
std::uint64_t u64(const media_type& t, media_key k) {
  std::uint64_t v = 0;
  EXPECT_EQ(t.get_u64(k, v), s_ok);
  return v;
}

guid guid_of(const media_type& t, media_key k) {
  guid g;
  EXPECT_EQ(t.get_guid(k, g), s_ok);
  return g;
}

TEST_F(SourceReader, ListsVideoAndAudioStreamsAndTheDuration) {
  ASSERT_TRUE(made);
  auto reader = open("av.mp4");
  ASSERT_TRUE(reader);
  media_type video, audio, none;
  ASSERT_EQ(reader->native_media_type(0, 0, &video), s_ok);
  EXPECT_EQ(guid_of(video, media_key::major_type), media_guids::major_video);
  EXPECT_EQ(guid_of(video, media_key::subtype), media_guids::video_h264);
  EXPECT_EQ(u64(video, media_key::frame_size), (320ull << 32) | 180u);
  EXPECT_EQ(u64(video, media_key::frame_rate), (30ull << 32) | 1u);
  EXPECT_EQ(u32(video, media_key::video_rotation), 0u);
  ASSERT_EQ(reader->native_media_type(1, 0, &audio), s_ok);
  EXPECT_EQ(guid_of(audio, media_key::major_type), media_guids::major_audio);
  EXPECT_EQ(guid_of(audio, media_key::subtype), media_guids::audio_aac);
  EXPECT_EQ(u32(audio, media_key::audio_channels), 2u);
  EXPECT_EQ(u32(audio, media_key::audio_samples_per_second), 44100u);
  // The file has streams 0 and 1, so index 2 is the first one past the end.
  EXPECT_EQ(reader->native_media_type(2, 0, &none), mf_e_invalidstreamnumber);
  EXPECT_NE(reader->native_media_type(0, 1, &none), s_ok) << "one native type per stream";
  media_type first_audio;
  // The symbolic index has to resolve to stream 1, the AAC track, although the first stream of the
  // file is video.
  ASSERT_EQ(reader->native_media_type(reader_first_audio_stream, 0, &first_audio), s_ok);
  EXPECT_EQ(guid_of(first_audio, media_key::subtype), media_guids::audio_aac);
  std::uint64_t duration = 0;
  ASSERT_EQ(reader->duration(&duration), s_ok);
  // Times are in units of 100 nanoseconds, 10,000,000 to the second, so 2 seconds read as about
  // 20,000,000. The tolerance leaves room for audio frames that do not end exactly at 2 seconds.
  EXPECT_NEAR(static_cast<double>(duration) / 1e7, 2.0, 0.1);
}

TEST_F(SourceReader, RotationAndPixelAspect) {
  ASSERT_TRUE(made);
  media_type t;
  // The reader is a temporary that is gone after this statement, so the media type must remain
  // readable without it.
  ASSERT_EQ(open("retrato.mp4")->native_media_type(0, 0, &t), s_ok);
  // The file is a stream copy of av.mp4, which reports 0, so the difference comes from the
  // container's rotation data and not from the coded pictures.
  EXPECT_EQ(u32(t, media_key::video_rotation), 90u);
  ASSERT_EQ(open("anamorfico.mp4")->native_media_type(0, 0, &t), s_ok);
  // setsar=4/3 describes the shape of one pixel, not of the picture: 4 goes in the high half and 3
  // in the low half.
  EXPECT_EQ(u64(t, media_key::pixel_aspect_ratio), (4ull << 32) | 3u);
  EXPECT_EQ(u64(t, media_key::frame_rate), (25ull << 32) | 1u);
}

TEST_F(SourceReader, AudioOnlyWave) {
  ASSERT_TRUE(made);
  auto reader = open("tom.wav");
  media_type t;
  ASSERT_EQ(reader->native_media_type(0, 0, &t), s_ok);
  EXPECT_EQ(guid_of(t, media_key::subtype), media_guids::audio_pcm);
  EXPECT_EQ(u32(t, media_key::audio_channels), 1u);
  EXPECT_EQ(u32(t, media_key::audio_samples_per_second), 22050u);
  EXPECT_EQ(u32(t, media_key::audio_bits_per_sample), 16u);
  // With no video track the sound is stream 0, and index 1 is already out of range.
  EXPECT_EQ(reader->native_media_type(1, 0, &t), mf_e_invalidstreamnumber);
  std::uint64_t duration = 0;
  ASSERT_EQ(reader->duration(&duration), s_ok);
  EXPECT_NEAR(static_cast<double>(duration) / 1e7, 1.0, 0.05);
}

// Does not need made: falta.mp4 is never written, and texto.mp4 does not come from ffmpeg. A
// failed open must also leave the caller's pointer empty.
TEST_F(SourceReader, FilesThatCannotBeOpenedAnswerAsWindowsWould) {
  std::unique_ptr<source_reader> reader;
  EXPECT_EQ(open_source_reader(folder + "/falta.mp4", {}, &reader), e_file_not_found);
  EXPECT_FALSE(reader);
  EXPECT_EQ(open_source_reader(folder + "/texto.mp4", {}, &reader), mf_e_unsupported_byte_stream_type);
  EXPECT_FALSE(reader);
  // A name is a local file, never another protocol.
  EXPECT_NE(open_source_reader("http://127.0.0.1:9/x.mp4", {}, &reader), s_ok);
}

// A rate or channel count of 0 leaves that key out of the type, which asks the reader to keep the
// file's own value. pcm_type(0, 0) on tom.wav therefore means 22050 Hz mono.
media_type pcm_type(std::uint32_t rate, std::uint32_t channels, std::uint32_t bits = 16) {
  media_type t;
  t.set_guid(media_key::major_type, media_guids::major_audio);
  t.set_guid(media_key::subtype, media_guids::audio_pcm);
  t.set_u32(media_key::audio_bits_per_sample, bits);
  if (rate) t.set_u32(media_key::audio_samples_per_second, rate);
  if (channels) t.set_u32(media_key::audio_channels, channels);
  return t;
}

// A width of 0 leaves the frame size out, which asks for pictures at the source's own size. The
// height is then ignored, so pass both or neither.
media_type picture_type(const guid& subtype, std::uint32_t width = 0, std::uint32_t height = 0) {
  media_type t;
  t.set_guid(media_key::major_type, media_guids::major_video);
  t.set_guid(media_key::subtype, subtype);
  t.set_u32(media_key::interlace_mode, 2);
  if (width) t.set_u64(media_key::frame_size, (static_cast<std::uint64_t>(width) << 32) | height);
  return t;
}

// The bytes are copied while the buffer is locked, because the pointer from lock is only meant to
// be used until unlock. The returned vector does not depend on the sample or its buffer.
std::vector<std::uint8_t> bytes_of(media_sample& sample) {
  std::shared_ptr<media_buffer> buffer;
  EXPECT_EQ(sample.contiguous_buffer(&buffer), s_ok);
  std::uint8_t* data = nullptr;
  std::uint32_t length = 0;
  EXPECT_EQ(buffer->lock(&data, nullptr, &length), s_ok);
  std::vector<std::uint8_t> out(data, data + length);
  buffer->unlock();
  return out;
}

// Reads `stream` to its end: every sample's bytes in order, and checks that each sample starts
// where the one before ended and that the end is reported once and stays reported.
struct stream_reading {
  std::vector<std::uint8_t> bytes;
  // One start time per delivered sample, in 100-nanosecond units; calls that return no sample add
  // nothing.
  std::vector<std::int64_t> times;
  std::int64_t end = 0;  // time stamp plus duration of the last sample
};

stream_reading read_to_end(source_reader& reader, std::uint32_t stream) {
  stream_reading r;
  // The bound turns a reader that never reports its end into a finished loop instead of a hung
  // test run.
  for (int guard = 0; guard < 100000; ++guard) {
    std::uint32_t actual = 99, flags = 0;
    std::int64_t time = -1;
    std::unique_ptr<media_sample> sample;
    EXPECT_EQ(reader.read_sample(stream, &actual, &flags, &time, &sample), s_ok);
    EXPECT_EQ(flags & readerf_error, 0u);
    // The sample is taken before the end flag is looked at, so data that arrives in the same call
    // as the end still counts. A call may also succeed without a sample.
    if (sample) {
      std::int64_t stamped = -1, duration = 0;
      EXPECT_EQ(sample->sample_time(&stamped), s_ok);
      EXPECT_EQ(stamped, time);
      EXPECT_EQ(sample->sample_duration(&duration), s_ok);
      r.times.push_back(time);
      auto b = bytes_of(*sample);
      r.bytes.insert(r.bytes.end(), b.begin(), b.end());
      r.end = time + duration;
    }
    if (flags & readerf_endofstream) break;
  }
  std::uint32_t flags = 0;
  std::unique_ptr<media_sample> after;
  // One more read past the end: it must succeed, carry the end flag and no other, and give no
  // sample. The null arguments also check that the stream index and time are optional.
  EXPECT_EQ(reader.read_sample(stream, nullptr, &flags, nullptr, &after), s_ok);
  EXPECT_EQ(flags, readerf_endofstream) << "the end stays reported";
  EXPECT_FALSE(after);
  return r;
}

// Sign changes per second of 16-bit mono sound: twice its frequency.
double frequency_of(const std::vector<std::uint8_t>& bytes, std::uint32_t rate) {
  // Two bytes make one sample, so the data must be mono: interleaved stereo would count jumps
  // between channels. Empty input ends in 0/0, a NaN, which fails the EXPECT_NEAR of the callers.
  std::size_t n = bytes.size() / 2;
  int changes = 0;
  std::int16_t previous = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::int16_t v;
    std::memcpy(&v, &bytes[2 * i], 2);
    // Zero counts as positive, so a wave that touches zero on its way through is one change and
    // not two. The first sample has no predecessor and is skipped.
    if (i > 0 && (v >= 0) != (previous >= 0)) ++changes;
    previous = v;
  }
  // A full wave changes sign twice. Two seconds of 440 Hz give about 1760 changes: 1760 / 2 / 2 s
  // = 440.
  return changes / 2.0 / (static_cast<double>(n) / rate);
}

TEST_F(SourceReader, DecodesSoundToTheAskedPcm) {
  ASSERT_TRUE(made);
  struct row {
    const char* file;
    std::uint32_t rate, channels;
    double seconds, hertz;
  };
  const row rows[] = {
      {"av.mp4", 22050, 1, 2.0, 440},   // AAC, 44.1 kHz stereo: resampled and mixed down
      {"av.mp4", 48000, 2, 2.0, 440},
      {"tom.wav", 22050, 1, 1.0, 880},  // already what is asked: the decoded bytes as they are
      {"tom.wav", 8000, 1, 1.0, 880},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.file) + " " + std::to_string(r.rate) + "/" + std::to_string(r.channels));
    auto reader = open(r.file);
    ASSERT_EQ(reader->set_current_media_type(reader_first_audio_stream, pcm_type(r.rate, r.channels)), s_ok);
    media_type current;
    ASSERT_EQ(reader->current_media_type(reader_first_audio_stream, &current), s_ok);
    EXPECT_EQ(guid_of(current, media_key::subtype), media_guids::audio_pcm);
    EXPECT_EQ(u32(current, media_key::audio_samples_per_second), r.rate);
    EXPECT_EQ(u32(current, media_key::audio_channels), r.channels);
    EXPECT_EQ(u32(current, media_key::audio_bits_per_sample), 16u);
    // For 48000 Hz stereo a block is 2 bytes times 2 channels = 4, and a second is 4 * 48000 =
    // 192000 bytes.
    EXPECT_EQ(u32(current, media_key::audio_block_alignment), 2 * r.channels);
    EXPECT_EQ(u32(current, media_key::audio_avg_bytes_per_second), 2 * r.channels * r.rate);
    stream_reading got = read_to_end(*reader, reader_first_audio_stream);
    ASSERT_FALSE(got.times.empty());
    EXPECT_EQ(got.times.front(), 0);
    for (std::size_t i = 1; i < got.times.size(); ++i) ASSERT_GT(got.times[i], got.times[i - 1]);
    // The length comes from the bytes alone, so it can be held against the time stamps: 88200
    // bytes at 22050 Hz mono are 2 seconds. Lost or repeated sound would make the two drift apart.
    double seconds = static_cast<double>(got.bytes.size()) / (2.0 * r.channels * r.rate);
    EXPECT_NEAR(seconds, r.seconds, 0.03);
    EXPECT_NEAR(static_cast<double>(got.end) / 1e7, seconds, 0.001) << "time stamps follow the sound";
    if (r.channels == 1) EXPECT_NEAR(frequency_of(got.bytes, r.rate), r.hertz, r.hertz * 0.02);
  }
  // The WAV's own samples come out unchanged.
  auto reader = open("tom.wav");
  ASSERT_EQ(reader->set_current_media_type(0, pcm_type(0, 0)), s_ok) << "rate and channels default to the file's";
  std::ifstream in(folder + "/tom.wav", std::ios::binary);
  std::string file((std::istreambuf_iterator<char>(in)), {});
  stream_reading got = read_to_end(*reader, 0);
  // The file must be larger by at least its header. The samples are its last bytes, so the
  // comparison counts back from the end and need not know the header's length.
  ASSERT_GT(file.size(), got.bytes.size());
  EXPECT_EQ(std::memcmp(file.data() + file.size() - got.bytes.size(), got.bytes.data(), got.bytes.size()), 0);
}

TEST_F(SourceReader, RefusesTypesItCannotDeliverAsWindowsDoes) {
  ASSERT_TRUE(made);
  auto reader = open("av.mp4");
  media_type yuy2 = picture_type(media_guids::video_yuy2);
  media_type no_subtype;
  no_subtype.set_guid(media_key::major_type, media_guids::major_audio);
  struct row {
    const char* what;
    std::uint32_t stream;
    media_type type;
    hresult expected;
  };
  // Stream 0 is the picture and 1 the sound. One reader takes all the rows in turn, so a refused
  // type must not change how the next one is answered.
  const row rows[] = {
      {"8-bit PCM", 1, pcm_type(44100, 2, 8), mf_e_invalidmediatype},
      {"a rate below 1000 Hz", 1, pcm_type(500, 2), mf_e_invalidmediatype},
      {"nine channels", 1, pcm_type(44100, 9), mf_e_invalidmediatype},
      {"no subtype", 1, no_subtype, mf_e_invalidmediatype},
      {"sound from the picture", 0, pcm_type(44100, 2), mf_e_invalidmediatype},
      {"a picture format it does not make", 0, yuy2, mf_e_invalidmediatype},
      {"a picture too large", 0, picture_type(media_guids::video_rgb32, 20000, 100), mf_e_invalidmediatype},
      {"no such stream", 7, pcm_type(44100, 2), mf_e_invalidstreamnumber},
  };
  for (const auto& r : rows) EXPECT_EQ(reader->set_current_media_type(r.stream, r.type), r.expected) << r.what;
  // Without video processing only the decoder's own output at its own size is there.
  auto plain = open("av.mp4", {.advanced_video_processing = false});
  EXPECT_EQ(plain->set_current_media_type(0, picture_type(media_guids::video_rgb32)), mf_e_invalidmediatype);
  // 160 by 90 has the same proportions as the 320 by 180 source, so it is the scaling alone that
  // is refused.
  EXPECT_EQ(plain->set_current_media_type(0, picture_type(media_guids::video_nv12, 160, 90)), mf_e_invalidmediatype);
  // Accepted because the type names no size, and on the same reader that has just refused two
  // others.
  EXPECT_EQ(plain->set_current_media_type(0, picture_type(media_guids::video_nv12)), s_ok);
  // A codec with no decoder here is refused with the code of a missing decoder.
  auto unknown = open("desconhecido.mkv");
  // The file itself opens without error, since the container is valid. The missing decoder only
  // shows when a decoded type is asked for.
  EXPECT_EQ(unknown->set_current_media_type(0, picture_type(media_guids::video_nv12)), mf_e_topo_codec_not_found);
}

TEST_F(SourceReader, DeliversNv12AndRgb32Pictures) {
  ASSERT_TRUE(made);
  // Red in limited-range BT.601: Y 81, U 90, V 240.
  auto reader = open("vermelho.mp4");
  // Clear everything first, then pick stream 0. In the other order the second call would deselect
  // it again.
  ASSERT_EQ(reader->set_stream_selection(reader_all_streams, false), s_ok);
  ASSERT_EQ(reader->set_stream_selection(0, true), s_ok);
  ASSERT_EQ(reader->set_current_media_type(0, picture_type(media_guids::video_nv12)), s_ok);
  media_type current;
  ASSERT_EQ(reader->current_media_type(0, &current), s_ok);
  EXPECT_EQ(guid_of(current, media_key::subtype), media_guids::video_nv12);
  EXPECT_EQ(u64(current, media_key::frame_size), (64ull << 32) | 48u);
  // Rows may be padded beyond the 64 visible bytes, so the offsets below use the reported stride
  // and not the width.
  std::uint32_t stride = u32(current, media_key::default_stride);
  EXPECT_GE(stride, 64u);
  EXPECT_EQ(u32(current, media_key::nominal_range), 2u);
  int frames = 0;
  for (;;) {
    std::uint32_t flags = 0;
    std::int64_t time = 0;
    std::unique_ptr<media_sample> sample;
    ASSERT_EQ(reader->read_sample(0, nullptr, &flags, &time, &sample), s_ok);
    if (flags & readerf_endofstream) break;
    ASSERT_TRUE(sample);
    // A tenth of a second is 1,000,000 units, so picture 3 must start at 3,000,000.
    EXPECT_EQ(time, frames * 1000000ll) << "10 pictures a second";
    std::shared_ptr<media_buffer> buffer;
    ASSERT_EQ(sample->contiguous_buffer(&buffer), s_ok);
    // NV12 holds 48 rows of Y and then 24 rows of interleaved U and V, each as long as the stride.
    EXPECT_EQ(buffer->current_length(), stride * (48u + 24u));
    std::uint8_t* scan0 = nullptr;
    std::int32_t pitch = 0;
    ASSERT_EQ(buffer->lock_2d(&scan0, &pitch), s_ok);
    EXPECT_EQ(pitch, static_cast<std::int32_t>(stride));
    EXPECT_NEAR(scan0[20 * pitch + 30], 81, 3);
    const std::uint8_t* chroma = scan0 + 48 * pitch;
    // Chroma has half the resolution in both directions. Row 10, bytes 30 and 31 are the U and V
    // of the block at rows 20 and 21, columns 30 and 31, the same spot where Y was read.
    EXPECT_NEAR(chroma[10 * pitch + 30], 90, 3);
    EXPECT_NEAR(chroma[10 * pitch + 31], 240, 3);
    buffer->unlock_2d();
    ++frames;
  }
  EXPECT_EQ(frames, 10);

  // RGB32 scaled by the reader: B, G, R, X rows of the asked size.
  reader = open("vermelho.mp4");
  // Here the size differs from the 64 by 48 source in both scale and proportions, and the type
  // still has to report exactly what was asked.
  ASSERT_EQ(reader->set_current_media_type(0, picture_type(media_guids::video_rgb32, 30, 20)), s_ok);
  ASSERT_EQ(reader->current_media_type(0, &current), s_ok);
  EXPECT_EQ(u64(current, media_key::frame_size), (30ull << 32) | 20u);
  stride = u32(current, media_key::default_stride);
  // Four bytes per pixel make 30 * 4 = 120 the smallest possible row.
  EXPECT_GE(stride, 120u);
  std::uint32_t flags = 0;
  std::unique_ptr<media_sample> sample;
  ASSERT_EQ(reader->read_sample(0, nullptr, &flags, nullptr, &sample), s_ok);
  ASSERT_TRUE(sample);
  auto bytes = bytes_of(*sample);
  ASSERT_GE(bytes.size(), stride * 20u);
  // Row 10, column 15 is the middle of the 30 by 20 picture, away from edges that scaling could
  // affect. The tolerance of 6 covers rounding on the way from YUV to RGB.
  const std::uint8_t* pixel = &bytes[10 * stride + 15 * 4];
  EXPECT_NEAR(pixel[0], 0, 6);
  EXPECT_NEAR(pixel[1], 0, 6);
  EXPECT_NEAR(pixel[2], 255, 6);
}

TEST_F(SourceReader, SeeksToTheKeyFrameBeforeThePosition) {
  ASSERT_TRUE(made);
  auto reader = open("quadros.mp4");
  ASSERT_EQ(reader->set_current_media_type(0, picture_type(media_guids::video_nv12)), s_ok);
  ASSERT_EQ(reader->set_current_media_type(1, pcm_type(44100, 2)), s_ok);
  // Moves the whole reader, then reads one sample of one stream and returns its time. If nothing
  // was read the time stays -1, which matches none of the expected positions.
  auto first_after_seek = [&](std::int64_t position, std::uint32_t stream) {
    EXPECT_EQ(reader->set_current_position(position), s_ok);
    std::uint32_t flags = 0;
    std::int64_t time = -1;
    std::unique_ptr<media_sample> sample;
    EXPECT_EQ(reader->read_sample(stream, nullptr, &flags, &time, &sample), s_ok);
    EXPECT_TRUE(sample);
    return time;
  };
  // Key frames at 0, 0.5, 1.0 and 1.5 s.
  EXPECT_EQ(first_after_seek(11000000, 0), 10000000);
  // A position exactly on a key frame lands on that frame and not on the one before it.
  EXPECT_EQ(first_after_seek(10000000, 0), 10000000);
  EXPECT_EQ(first_after_seek(4000000, 0), 0);
  // The sound lands with the pictures' key frame, within one key-frame span before the position.
  std::int64_t sound = first_after_seek(11000000, 1);
  EXPECT_LE(sound, 11000000);
  EXPECT_GE(sound, 6000000);
  // After the end, a seek starts the stream again.
  stream_reading rest = read_to_end(*reader, 0);
  EXPECT_GT(rest.times.size(), 10u);
  // read_to_end has just seen the end reported twice; the seek has to clear that state.
  EXPECT_EQ(first_after_seek(0, 0), 0);
  // Reading on from a seek reaches the asked picture.
  ASSERT_EQ(reader->set_current_position(11000000), s_ok);
  std::int64_t time = 0;
  for (int i = 0; i < 30; ++i) {
    std::uint32_t flags = 0;
    std::unique_ptr<media_sample> sample;
    ASSERT_EQ(reader->read_sample(0, nullptr, &flags, &time, &sample), s_ok);
    std::int64_t duration = 0;
    ASSERT_EQ(sample->sample_duration(&duration), s_ok);
    // Stops at the first picture still showing at 1.1 s. The comparison is strict because the
    // picture before it ends right at 11,000,000 and must be passed over; the one wanted starts
    // there.
    if (time + duration > 11000000) break;
  }
  EXPECT_NEAR(static_cast<double>(time) / 1e7, 1.1, 0.001);
}

TEST_F(SourceReader, SelectsStreamsAndNamesTheirLanguages) {
  ASSERT_TRUE(made);
  auto reader = open("duas.mkv");
  std::string language;
  ASSERT_EQ(reader->stream_language(0, &language), s_ok);
  // The file carries the three-letter codes eng and ger; the reader answers with the two-letter
  // forms.
  EXPECT_EQ(language, "en");
  ASSERT_EQ(reader->stream_language(1, &language), s_ok);
  EXPECT_EQ(language, "de");
  // The string still holds "de" from the call above, so an empty result shows that it was
  // overwritten.
  ASSERT_EQ(open("av.mp4")->stream_language(1, &language), s_ok);
  EXPECT_EQ(language, "") << "an undetermined language is no language";
  EXPECT_EQ(reader->stream_language(5, &language), mf_e_invalidstreamnumber);

  ASSERT_EQ(reader->set_stream_selection(reader_all_streams, false), s_ok);
  ASSERT_EQ(reader->set_stream_selection(1, true), s_ok);
  std::unique_ptr<media_sample> sample;
  EXPECT_EQ(reader->read_sample(0, nullptr, nullptr, nullptr, &sample), 0xC00D36B2u) << "a stream not selected";
  // Mono, because frequency_of reads the bytes as a single channel.
  ASSERT_EQ(reader->set_current_media_type(1, pcm_type(22050, 1)), s_ok);
  stream_reading second = read_to_end(*reader, 1);
  // The two tracks differ in pitch: 880 Hz is the second one, while 440 would mean that the first
  // had been read.
  EXPECT_NEAR(frequency_of(second.bytes, 22050), 880, 3);
}

TEST_F(SourceReader, AnyStreamInterleavesUntilEveryStreamEnded) {
  ASSERT_TRUE(made);
  auto reader = open("av.mp4");
  ASSERT_EQ(reader->set_current_media_type(0, picture_type(media_guids::video_nv12)), s_ok);
  ASSERT_EQ(reader->set_current_media_type(1, pcm_type(44100, 2)), s_ok);
  int pictures = 0;
  std::size_t sound_bytes = 0;
  bool ended[2] = {false, false};
  // A stream is finished only when its own end flag has been seen, so the loop goes on after the
  // shorter one ends. The bound keeps a missing flag from looping forever.
  for (int guard = 0; guard < 10000 && !(ended[0] && ended[1]); ++guard) {
    std::uint32_t actual = 99, flags = 0;
    std::unique_ptr<media_sample> sample;
    ASSERT_EQ(reader->read_sample(reader_any_stream, &actual, &flags, nullptr, &sample), s_ok);
    // The starting value of 99 fails here if the reader does not say which stream it served. The
    // check also keeps the index into ended within its two entries.
    ASSERT_LT(actual, 2u);
    if (sample && actual == 0) ++pictures;
    if (sample && actual == 1) sound_bytes += bytes_of(*sample).size();
    if (flags & readerf_endofstream) ended[actual] = true;
  }
  EXPECT_TRUE(ended[0] && ended[1]);
  EXPECT_EQ(pictures, 60);
  // A stereo frame of 16-bit samples is 4 bytes, so 2 seconds are 2 * 4 * 44100 = 352800 bytes.
  EXPECT_NEAR(static_cast<double>(sound_bytes) / (4 * 44100), 2.0, 0.03);
}

TEST_F(SourceReader, WithoutATypeTheStreamGivesItsCompressedPackets) {
  ASSERT_TRUE(made);
  auto reader = open("av.mp4");
  int packets = 0;
  for (;;) {
    std::uint32_t flags = 0;
    std::unique_ptr<media_sample> sample;
    ASSERT_EQ(reader->read_sample(0, nullptr, &flags, nullptr, &sample), s_ok);
    // The end is expected in a call of its own: a packet delivered together with the flag would
    // not be counted, and the total below would fall short of 60.
    if (flags & readerf_endofstream) break;
    ASSERT_TRUE(sample);
    EXPECT_FALSE(bytes_of(*sample).empty());
    ++packets;
  }
  EXPECT_EQ(packets, 60);
  media_type current;
  ASSERT_EQ(reader->current_media_type(0, &current), s_ok);
  // With no type set, the current type is still the stream's native one.
  EXPECT_EQ(guid_of(current, media_key::subtype), media_guids::video_h264);
}

TEST(MediaPlatform, LoadingTwiceAndTheCodecListing) {
  EXPECT_EQ(require_media_platform(), 0);
  // A second start must succeed as well and change nothing for the caller.
  EXPECT_EQ(require_media_platform(), 0);
  EXPECT_TRUE(media_platform_started());
  using namespace media_guids;
  // Codecs are looked up by their compressed side, which is the input of a decoder and the output
  // of an encoder.
  EXPECT_TRUE(transform_listed(transform_video_decoder, major_video, video_h264, transform_match::input));
  EXPECT_TRUE(transform_listed(transform_video_decoder, major_video, video_hevc, transform_match::input));
  EXPECT_TRUE(transform_listed(transform_audio_decoder, major_audio, audio_aac, transform_match::input));
  EXPECT_TRUE(transform_listed(transform_video_encoder, major_video, video_h264, transform_match::output));
  EXPECT_TRUE(transform_listed(transform_audio_encoder, major_audio, audio_aac, transform_match::output));
  // An encoder is not found by its input, a video codec not among audio transforms, and an
  // unknown subtype nowhere.
  EXPECT_FALSE(transform_listed(transform_video_encoder, major_video, video_h264, transform_match::input));
  EXPECT_FALSE(transform_listed(transform_audio_decoder, major_audio, video_h264, transform_match::input));
  EXPECT_FALSE(transform_listed(transform_video_decoder, major_video, media_subtype(fourcc('Z', 'Z', 'Z', 'Z')),
                          transform_match::input));
  EXPECT_FALSE(is_n_edition());
  std::unique_ptr<image_factory> factory;
  EXPECT_EQ(require_image_factory(&factory), 0);
  EXPECT_TRUE(factory);
  // One stop is enough after two starts, so starts are not counted: whoever stops the platform
  // stops it for the whole process.
  stop_media_platform();
  EXPECT_FALSE(media_platform_started());
}

}  // namespace
}  // namespace vortaline::media
