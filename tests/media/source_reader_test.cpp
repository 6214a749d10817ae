// The Linux media platform on real files made with ffmpeg at test time: the source reader lists
// streams with the types Windows reports, and the duration; the codec listing answers from the
// codecs this system has.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "media/platform_start.h"
#include "media/platform/platform.h"

namespace vortaline::media {
namespace {

namespace fs = std::filesystem;

class SourceReader : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "leitor-XXXXXX").string();
    folder = mkdtemp(pattern.data());
    const std::string ff = "ffmpeg -nostdin -hide_banner -loglevel error -y ";
    const std::string av = folder + "/av.mp4";
    made = std::system((ff + "-f lavfi -i testsrc=size=320x180:rate=30:duration=2 -f lavfi "
                             "-i sine=frequency=440:sample_rate=44100:duration=2 -c:v libx264 -pix_fmt yuv420p "
                             "-c:a aac -ac 2 -shortest " + av).c_str()) == 0 &&
           // A phone's portrait video: the matrix turns the picture 90° clockwise.
           std::system((ff + "-i " + av + " -c copy -metadata:s:v:0 rotate=270 " + folder + "/retrato.mp4").c_str()) == 0 &&
           std::system((ff + "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -vf setsar=4/3 -c:v libx264 " +
                        folder + "/anamorfico.mp4").c_str()) == 0 &&
           std::system((ff + "-f lavfi -i sine=frequency=880:sample_rate=22050:duration=1 -ac 1 -c:a pcm_s16le " +
                        folder + "/tom.wav").c_str()) == 0;
    std::ofstream(folder + "/texto.mp4") << "isto não é um vídeo\n";
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  static std::unique_ptr<source_reader> open(const std::string& name) {
    std::unique_ptr<source_reader> reader;
    EXPECT_EQ(open_source_reader(folder + "/" + name, {}, &reader), s_ok) << name;
    return reader;
  }
  static inline std::string folder;
  static inline bool made = false;
};

std::uint32_t u32(const media_type& t, media_key k) {
  std::uint32_t v = 0xDEAD;
  EXPECT_EQ(t.get_u32(k, v), s_ok);
  return v;
}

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
  EXPECT_EQ(reader->native_media_type(2, 0, &none), mf_e_invalidstreamnumber);
  EXPECT_NE(reader->native_media_type(0, 1, &none), s_ok) << "one native type per stream";
  media_type first_audio;
  ASSERT_EQ(reader->native_media_type(reader_first_audio_stream, 0, &first_audio), s_ok);
  EXPECT_EQ(guid_of(first_audio, media_key::subtype), media_guids::audio_aac);
  std::uint64_t duration = 0;
  ASSERT_EQ(reader->duration(&duration), s_ok);
  EXPECT_NEAR(static_cast<double>(duration) / 1e7, 2.0, 0.1);
}

TEST_F(SourceReader, RotationAndPixelAspect) {
  ASSERT_TRUE(made);
  media_type t;
  ASSERT_EQ(open("retrato.mp4")->native_media_type(0, 0, &t), s_ok);
  EXPECT_EQ(u32(t, media_key::video_rotation), 90u);
  ASSERT_EQ(open("anamorfico.mp4")->native_media_type(0, 0, &t), s_ok);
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
  EXPECT_EQ(reader->native_media_type(1, 0, &t), mf_e_invalidstreamnumber);
  std::uint64_t duration = 0;
  ASSERT_EQ(reader->duration(&duration), s_ok);
  EXPECT_NEAR(static_cast<double>(duration) / 1e7, 1.0, 0.05);
}

TEST_F(SourceReader, FilesThatCannotBeOpenedAnswerAsWindowsWould) {
  std::unique_ptr<source_reader> reader;
  EXPECT_EQ(open_source_reader(folder + "/falta.mp4", {}, &reader), e_file_not_found);
  EXPECT_FALSE(reader);
  EXPECT_EQ(open_source_reader(folder + "/texto.mp4", {}, &reader), mf_e_unsupported_byte_stream_type);
  EXPECT_FALSE(reader);
  // A name is a local file, never another protocol.
  EXPECT_NE(open_source_reader("http://127.0.0.1:9/x.mp4", {}, &reader), s_ok);
}

TEST(MediaPlatform, LoadingTwiceAndTheCodecListing) {
  EXPECT_EQ(require_media_platform(), 0);
  EXPECT_EQ(require_media_platform(), 0);
  EXPECT_TRUE(media_platform_started());
  using namespace media_guids;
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
  stop_media_platform();
  EXPECT_FALSE(media_platform_started());
}

}  // namespace
}  // namespace vortaline::media
