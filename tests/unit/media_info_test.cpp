// The description of a media file over a stand-in source reader, the detailed line built from
// it, the codec names and the decoder messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/media_info.h"
#include "media/platform/loading.h"

namespace vortaline::media {
namespace {

// A reader with a fixed list of native types (a failed answer where `answer` says so).
class table_reader final : public source_reader {
 public:
  // Pairs a stream's type with the answer given when that type is asked for, so a test can hold a
  // stream that exists at its index but cannot be described.
  struct stream {
    media_type type;
    hresult answer = s_ok;
  };
  std::vector<stream> streams;
  // Holds the answer of duration() apart from its value, so a test can offer a plausible value
  // together with a failure.
  hresult duration_answer = s_ok;
  std::uint64_t duration_value = 0;
  hresult decode_answer = s_ok;
  std::vector<std::uint32_t> decode_requests;

  // The index is checked first: past the list the answer is mf_e_invalidstreamnumber, which marks
  // the end of the streams. A stream's own failure should be some other code, such as the e_fail
  // used below, so that the streams after it are still visited. On a failed answer `*type` is left
  // untouched.
  hresult native_media_type(std::uint32_t index, std::uint32_t type_index, media_type* type) override {
    if (index >= streams.size()) return mf_e_invalidstreamnumber;
    if (type_index > 0) return 0xC00D36B9;  // no more types
    if (failed(streams[index].answer)) return streams[index].answer;
    *type = streams[index].type;
    return s_ok;
  }
  hresult current_media_type(std::uint32_t, media_type*) override { return e_notimpl; }
  // Checks that the wanted output is NV12, records which stream was asked, then gives the answer
  // set by the test. The checks are EXPECT because an ASSERT returns without a value and does not
  // compile in a function that returns a result code.
  hresult set_current_media_type(std::uint32_t stream, const media_type& type) override {
    guid subtype;
    EXPECT_EQ(type.get_guid(media_key::subtype, subtype), s_ok);
    EXPECT_EQ(subtype, media_guids::video_nv12);
    decode_requests.push_back(stream);
    return decode_answer;
  }
  hresult set_stream_selection(std::uint32_t, bool) override { return s_ok; }
  hresult read_sample(std::uint32_t, std::uint32_t*, std::uint32_t*, std::int64_t*, std::unique_ptr<media_sample>*) override {
    return e_notimpl;
  }
  hresult set_current_position(std::int64_t) override { return e_notimpl; }
  // The value is written even when the answer is a failure, so a caller that ignores the answer
  // would pick up a duration it should not use.
  hresult duration(std::uint64_t* value) override {
    *value = duration_value;
    return duration_answer;
  }
  hresult stream_language(std::uint32_t, std::string*) override { return e_notimpl; }
};

// Packs two 32-bit numbers the way size and ratio attributes hold them, the first in the upper
// half: 1440 and 1080 give 0x000005A000000438. The cast has to come before the shift, because
// shifting a 32-bit value by 32 is undefined.
std::uint64_t pair_of(std::uint32_t high, std::uint32_t low) { return static_cast<std::uint64_t>(high) << 32 | low; }

// Sets just the major type, subtype and frame size. Frame rate, pixel aspect ratio and rotation
// stay absent, and a test that needs them adds them to the returned type.
table_reader::stream video(std::uint32_t fourcc_tag, std::uint32_t width, std::uint32_t height) {
  table_reader::stream s;
  s.type.set_guid(media_key::major_type, media_guids::major_video);
  s.type.set_guid(media_key::subtype, media_subtype(fourcc_tag));
  s.type.set_u64(media_key::frame_size, pair_of(width, height));
  return s;
}

table_reader::stream audio(std::uint32_t tag, std::uint32_t channels, std::uint32_t rate) {
  table_reader::stream s;
  s.type.set_guid(media_key::major_type, media_guids::major_audio);
  s.type.set_guid(media_key::subtype, media_subtype(tag));
  s.type.set_u32(media_key::audio_channels, channels);
  s.type.set_u32(media_key::audio_samples_per_second, rate);
  return s;
}

// The major type is neither video nor audio, so the stream uses up an index without entering
// either count.
table_reader::stream other() {
  table_reader::stream s;
  s.type.set_guid(media_key::major_type, guid{0x74787464, 0, 0x0010, {0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}});
  return s;
}

// Gives the reader to `d` and describes it at once. The returned pointer does not own the reader:
// it is for changing answers or looking at requests later, and is valid only while `d` keeps that
// reader.
table_reader* described(source_description& d, std::vector<table_reader::stream> streams) {
  auto reader = std::make_unique<table_reader>();
  reader->streams = std::move(streams);
  // Taken before the move, after which `reader` is empty.
  table_reader* raw = reader.get();
  d.reader = std::move(reader);
  describe_streams(d);
  return raw;
}

TEST(DescribeStreams, TakesTheFirstVideoAndAudioStreamsAndCountsAll) {
  source_description d;
  auto first_video = video(fourcc('H', '2', '6', '4'), 1440, 1080);
  first_video.type.set_u64(media_key::frame_rate, pair_of(30000, 1001));
  first_video.type.set_u64(media_key::pixel_aspect_ratio, pair_of(4, 3));
  first_video.type.set_u32(media_key::video_rotation, 270);
  table_reader::stream broken = audio(0x55, 1, 8000);
  broken.answer = e_fail;
  // The indexes are 0 other, 1 unreadable, 2 AAC, 3 H264, 4 HEVC and 5 MP3. The first readable
  // audio stream is therefore 2 and the first video stream 3, whichever kind comes first in the
  // file.
  described(d, {other(), broken, audio(0x1610, 2, 48000), first_video, video(fourcc('H', 'E', 'V', 'C'), 640, 480),
                audio(0x55, 1, 22050)});
  EXPECT_EQ(d.video_stream, 3);
  EXPECT_EQ(d.audio_stream, 2) << "a stream whose type cannot be read is skipped";
  EXPECT_EQ(d.video_streams, 2u);
  // Streams 2 and 5. The unreadable one at index 1 does not count, although its stored type says
  // audio.
  EXPECT_EQ(d.audio_streams, 2u);
  EXPECT_EQ(d.width, 1440u);
  EXPECT_EQ(d.height, 1080u);
  EXPECT_EQ(d.rate_num, 30000u);
  EXPECT_EQ(d.rate_den, 1001u);
  EXPECT_EQ(d.par_num, 4u);
  EXPECT_EQ(d.par_den, 3u);
  EXPECT_EQ(d.rotation_attr, 270u);
  EXPECT_EQ(d.channels, 2u);
  EXPECT_EQ(d.sample_rate, 48000u);
  EXPECT_STREQ(d.video_codec, "H264");
  EXPECT_STREQ(d.audio_codec, "AAC");
  EXPECT_EQ(d.stream_limit_reached, 0);
}

TEST(DescribeStreams, MissingAttributesKeepTheirInitialValues) {
  source_description d;
  auto bare = video(fourcc('V', 'P', '9', '0'), 0, 0);
  // Replaces the whole type, which drops the subtype and the frame size that video() had set, so
  // that the attributes are absent and not merely zero.
  bare.type = media_type{};
  bare.type.set_guid(media_key::major_type, media_guids::major_video);
  bare.type.set_u64(media_key::pixel_aspect_ratio, pair_of(0, 3));  // half zero: ignored
  described(d, {bare});
  EXPECT_EQ(d.video_stream, 0);
  EXPECT_EQ(d.width, 0u);
  EXPECT_EQ(d.rate_num, 0u);
  // A ratio with a zero half is dropped as a pair: the result stays 1:1 and does not become 0:3 or
  // 1:3.
  EXPECT_EQ(d.par_num, 1u);
  EXPECT_EQ(d.par_den, 1u);
  EXPECT_STREQ(d.video_codec, "?") << "no subtype";
  EXPECT_EQ(d.duration, 0);
}

TEST(DescribeStreams, StopsAtIndex63AndSaysSo) {
  // 63 streams end before the limit, 64 fill it exactly and 80 go past it.
  for (std::size_t count : {63u, 64u, 80u}) {
    source_description d;
    std::vector<table_reader::stream> streams(count, audio(0x1610, 2, 44100));
    described(d, streams);
    // All streams are readable audio, so this count equals the number of streams visited: 63, 64
    // and 64.
    EXPECT_EQ(d.audio_streams, count < 64 ? count : 64u) << count;
    // The flag is already set with exactly 64 streams, when nothing was left out. It says that the
    // last permitted index was reached, not that more streams follow.
    EXPECT_EQ(d.stream_limit_reached, count >= 64 ? 1 : 0) << count;
  }
}

TEST(DescribeStreams, DurationOnlyWhenTheReaderKnowsIt) {
  // The reader hands over the same value in both rounds, so the 0 expected in the second shows
  // that the answer decides.
  for (hresult answer : {s_ok, mf_e_attributenotfound}) {
    auto reader = std::make_unique<table_reader>();
    reader->duration_answer = answer;
    reader->duration_value = 123456789;
    source_description d;
    d.reader = std::move(reader);
    describe_streams(d);
    EXPECT_EQ(d.duration, answer == s_ok ? 123456789 : 0);
  }
}

// Returns a copy, because the builder that holds the text ends with this function. The rotation is
// passed in as it is and is not taken from the attribute in `d`.
std::string info_line(source_description& d, int rotation) {
  json_builder json;
  build_info_line(json, d, rotation);
  return json.text();
}

TEST(InfoLine, PortraitVideoWithSoundAndItsDecoder) {
  source_description d;
  auto v = video(fourcc('H', '2', '6', '4'), 1920, 1080);
  v.type.set_u64(media_key::frame_rate, pair_of(30, 1));
  table_reader* reader = described(d, {v, audio(0x1610, 2, 48000)});
  // Set after described(), which fills in the duration from the reader. The unit is 100 ns, so
  // 123456789 is 12.3456789 s and is written as 12.346.
  d.duration = 123456789;
  // The quarter turn exchanges the sides: 1920x1080 is reported as largura 1080 and altura 1920.
  EXPECT_EQ(info_line(d, 90),
            "{\"legivel\":true,\"duracao\":12.346,\"largura\":1080,\"altura\":1920,\"fps\":30.000,\"video\":true,"
            "\"audio\":true,\"codecVideo\":\"H264\",\"codecAudio\":\"AAC\",\"trilhasVideo\":1,\"trilhasAudio\":1,"
            "\"rotacao\":90,\"decodifica\":true,\"motivo\":\"\"}");
  // One request, on stream 0: the decoder is asked a single time for the line.
  EXPECT_EQ(reader->decode_requests, std::vector<std::uint32_t>{0});
}

TEST(InfoLine, HevcWithoutItsDecoder) {
  source_description d;
  table_reader* reader = described(d, {audio(0x1610, 2, 48000), video(fourcc('H', 'E', 'V', 'C'), 3840, 2160)});
  // Changed after the description and before the line is built. This works because the decoder is
  // asked while the line is being made.
  reader->decode_answer = mf_e_topo_codec_not_found;
  std::string line = info_line(d, 0);
  char reason[decoder_reason_capacity];
  video_decoder_reason("HEVC", reason);
  // The closing brace is part of the searched text, so `motivo` must also be the last field.
  EXPECT_NE(line.find("\"decodifica\":false,\"motivo\":\"" + std::string(reason) + "\"}"), std::string::npos) << line;
  EXPECT_EQ(reader->decode_requests, std::vector<std::uint32_t>{1}) << "asked on the video stream";
}

TEST(InfoLine, AudioOnlyAndNothingAtAll) {
  source_description sound;
  table_reader* reader = described(sound, {audio(0x55, 2, 44100)});
  // Without video the sizes and the rate are zero and the video codec is an empty string, yet
  // `decodifica` is true, since no decoder is lacking.
  EXPECT_EQ(info_line(sound, 0),
            "{\"legivel\":true,\"duracao\":0.000,\"largura\":0,\"altura\":0,\"fps\":0.000,\"video\":false,"
            "\"audio\":true,\"codecVideo\":\"\",\"codecAudio\":\"MP3\",\"trilhasVideo\":0,\"trilhasAudio\":1,"
            "\"rotacao\":0,\"decodifica\":true,\"motivo\":\"\"}");
  EXPECT_TRUE(reader->decode_requests.empty()) << "no video: nothing to ask";
  source_description nothing;
  described(nothing, {other()});
  // rfind with position 0 looks only at the start of the string, so this asks whether the line
  // begins with the text. A source with neither video nor audio counts as unreadable.
  EXPECT_EQ(info_line(nothing, 0).rfind("{\"legivel\":false,", 0), 0u);
}

TEST(InfoLine, UnreadableLineEscapesTheReason) {
  json_builder json;
  build_unreadable_line(json, "«a\"b\\c»\n");
  EXPECT_STREQ(json.text(), "{\"legivel\":false,\"motivo\":\"«a\\\"b\\\\c»\\u000a\"}");
}

// The pixel aspect stretches the width alone, and the sides are exchanged afterwards for 90 and
// 270 but not for 180. So 1440x1080 at 4:3 is 1440 * 4 / 3 = 1920 wide, and turned by 90 it
// becomes 1080x1920.
TEST(DisplayDimensions, PixelAspectAndRotation) {
  struct row {
    std::uint32_t width, height, par_num, par_den;
    int rotation;
    long largura, altura;
  };
  // 853 at 1:2 is 426.5 and rounds to 427. A ratio with a zero on either side is ignored, which
  // also avoids a division by zero.
  for (const row& r : {row{1440, 1080, 4, 3, 0, 1920, 1080}, row{1440, 1080, 4, 3, 90, 1080, 1920},
                       row{1920, 1080, 1, 1, 270, 1080, 1920}, row{1920, 1080, 1, 1, 180, 1920, 1080},
                       row{720, 576, 16, 15, 0, 768, 576}, row{720, 480, 8, 9, 0, 640, 480},
                       row{853, 480, 1, 2, 0, 427, 480}, row{100, 100, 5, 0, 0, 100, 100}, row{100, 100, 0, 5, 0, 100, 100}}) {
    source_description d;
    // Marks the description as having video. No reader is needed, since the size comes from these
    // fields alone.
    d.video_stream = 0;
    d.width = r.width;
    d.height = r.height;
    d.par_num = r.par_num;
    d.par_den = r.par_den;
    display_size s = display_dimensions(d, r.rotation);
    EXPECT_EQ(s.largura, r.largura) << r.width << "x" << r.height << " " << r.par_num << ":" << r.par_den;
    EXPECT_EQ(s.altura, r.altura) << r.width << "x" << r.height << " " << r.par_num << ":" << r.par_den;
  }
  source_description none;
  none.width = 640;
  EXPECT_EQ(display_dimensions(none, 90).largura, 0) << "no video stream";
}

TEST(ChooseRotation, TheMatrixFirstThenTheAttribute) {
  struct row {
    int mp4;
    std::uint32_t attribute;
    int expected;
  };
  // -1 means that the matrix gave no answer, while 0 is an answer and wins over an attribute of
  // 90. The attribute is reduced to one turn, so 450 becomes 90 and 630 becomes 270, and 45, which
  // is no quarter turn, gives 0.
  for (const row& r : {row{90, 0, 90}, row{0, 90, 0}, row{270, 180, 270}, row{-1, 90, 90}, row{-1, 450, 90},
                       row{-1, 45, 0}, row{-1, 0, 0}, row{-1, 360, 0}, row{-1, 630, 270}}) {
    EXPECT_EQ(choose_rotation(r.mp4, r.attribute), r.expected) << r.mp4 << " " << r.attribute;
  }
}

TEST(SubtypeCodecName, TagsFourccsAndOtherGuids) {
  struct row {
    guid subtype;
    const char* name;
  };
  // Known audio tags have fixed names. Other tags are shown as their four characters with case
  // kept and unprintable ones as '?', so 'a', 'b', 0x7F, space gives "ab? " with its final space.
  // A guid that is not built from a tag gives a single '?'.
  const row rows[] = {
      {media_subtype(0x1610), "AAC"},  {media_subtype(0x1600), "AAC"},  {media_subtype(0x55), "MP3"},
      {media_subtype(0x50), "MPEG"},   {media_subtype(0x1), "PCM"},     {media_subtype(0x3), "PCMF"},
      {media_subtype(0x160), "WMA1"},  {media_subtype(0x161), "WMA2"},  {media_subtype(0x162), "WMAP"},
      {media_subtype(0x163), "WMAL"},  {media_subtype(0x704F), "OPUS"}, {media_subtype(0xF1AC), "FLAC"},
      {media_subtype(0x6C61), "ALAC"}, {media_subtype(0x2000), "AC3"},  {media_subtype(0x11), "ADPCM"},
      {media_subtype(0x31), "GSM"},    {media_guids::video_h264, "H264"}, {media_guids::video_hevc, "HEVC"},
      {media_subtype(fourcc('h', 'v', 'c', '1')), "hvc1"}, {media_guids::video_rgb32, "????"},
      {media_subtype(fourcc('a', 'b', '\x7f', ' ')), "ab? "},
      {guid{0x8D2FD10B, 0x5841, 0x4a6b, {0x89, 0x05, 0x58, 0x8F, 0xEC, 0x1A, 0xDE, 0xD9}}, "?"},
      {guid{}, "?"},
  };
  for (const row& r : rows) {
    char name[codec_name_capacity];
    // Fills the buffer with no zero in it, so a name written without its own terminator would run
    // on into the Z's and fail the comparison.
    std::memset(name, 'Z', sizeof name);
    subtype_codec_name(r.subtype, name);
    EXPECT_STREQ(name, r.name) << std::hex << r.subtype.data1;
  }
}

TEST(VideoDecoderReason, HevcH264AndOthers) {
  char reason[decoder_reason_capacity];
  const std::string hevc = "não há decodificador de vídeo HEVC (H.265) neste sistema; converta o vídeo para H.264";
  // All three names give the same text, and this is the one that adds advice to convert the video.
  for (const char* name : {"HEVC", "hev1", "hvc1"}) {
    video_decoder_reason(name, reason);
    EXPECT_EQ(reason, hevc) << name;
  }
  for (const char* name : {"H264", "avc1"}) {
    video_decoder_reason(name, reason);
    EXPECT_STREQ(reason, "não há decodificador de vídeo H.264 neste sistema") << name << ": no Windows advice";
  }
  // Any other name is copied into the message, so the text must fit the buffer together with it.
  video_decoder_reason("VP90", reason);
  EXPECT_STREQ(reason, "não há decodificador para o vídeo no formato VP90");
  video_decoder_reason("hevc", reason);
  EXPECT_STREQ(reason, "não há decodificador para o vídeo no formato hevc") << "names are compared exactly";
}

}  // namespace
}  // namespace vortaline::media

namespace vortaline::media {
namespace {

TEST(WideToUtf8, FileNamesInMessagesStayValidUtf8) {
  EXPECT_EQ(wide_to_utf8("/vídeos/ação 日本.mp4"), "/vídeos/ação 日本.mp4");
  // The literals are split because "b" is a hex digit and would otherwise be read as part of the
  // escape before it. The input is the four bytes a, FF, b, C3. FF never occurs in UTF-8 and C3
  // lacks its second byte, and each is replaced separately while the letters stay.
  EXPECT_EQ(wide_to_utf8(std::string("a\xFF" "b\xC3", 4)), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD")
      << "bytes that are not UTF-8 are shown as U+FFFD";
}

}  // namespace
}  // namespace vortaline::media
