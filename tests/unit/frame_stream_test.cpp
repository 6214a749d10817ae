// Thumbnails and frames over a stand-in source reader: which pictures a request takes, how many
// reads it may spend, the reader's output type, and what reaches the records. Each stand-in
// picture is a flat full-range grey whose level is its frame number, so a record tells which
// frame it came from.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/errors.h"
#include "media/frame_rules.h"
#include "media/frame_stream.h"
#include "media/job.h"
#include "media/system.h"

namespace vortaline::media {
namespace {

constexpr std::int64_t second = 10000000;

std::uint64_t pair_of(std::uint32_t high, std::uint32_t low) { return static_cast<std::uint64_t>(high) << 32 | low; }

// A clip of `count` flat NV12 pictures of 4 × 4, `spacing` apart, a key frame every `key_every`.
class clip_reader final : public source_reader {
 public:
  int count = 0;
  std::int64_t spacing = second / 25;
  int key_every = 1;
  bool can_seek = true;
  bool refuse_progressive = false;  // as Wine's reader does
  bool refuse_nv12 = false;
  hresult refuse_all = s_ok;        // every type refused with this
  int error_at = -1;                // the read of this frame fails

  int position = 0;
  int reads = 0;
  std::vector<std::string> accepted;
  bool rgb = false;

  hresult native_media_type(std::uint32_t, std::uint32_t index, media_type* type) override {
    if (index > 0) return 0xC00D36B9;
    type->clear();
    return s_ok;
  }
  hresult current_media_type(std::uint32_t, media_type* type) override {
    type->clear();
    type->set_guid(media_key::major_type, media_guids::major_video);
    type->set_guid(media_key::subtype, rgb ? media_guids::video_rgb32 : media_guids::video_nv12);
    type->set_u64(media_key::frame_size, pair_of(4, 4));
    type->set_u32(media_key::default_stride, rgb ? 16 : 4);
    type->set_u32(media_key::nominal_range, 1);
    type->set_u32(media_key::yuv_matrix, 2);
    return s_ok;
  }
  hresult set_current_media_type(std::uint32_t, const media_type& type) override {
    if (failed(refuse_all)) return refuse_all;
    guid subtype;
    type.get_guid(media_key::subtype, subtype);
    bool progressive = type.has(media_key::interlace_mode);
    if (progressive && refuse_progressive) return mf_e_topo_codec_not_found;
    if (subtype == media_guids::video_nv12 && refuse_nv12) return mf_e_topo_codec_not_found;
    rgb = subtype == media_guids::video_rgb32;
    accepted.push_back(std::string(rgb ? "rgb32" : "nv12") + (progressive ? " progressivo" : "") +
                       (type.has(media_key::frame_size) ? " com tamanho" : ""));
    return s_ok;
  }
  hresult set_stream_selection(std::uint32_t, bool) override { return s_ok; }
  hresult read_sample(std::uint32_t, std::uint32_t* actual, std::uint32_t* flags, std::int64_t* time,
                      std::unique_ptr<media_sample>* sample) override {
    ++reads;
    *actual = 0;
    *flags = 0;
    sample->reset();
    if (position >= count) {
      *flags = readerf_endofstream;
      return s_ok;
    }
    int frame = position++;
    *time = frame * spacing;
    if (frame == error_at) {
      *flags = readerf_error;
      return s_ok;
    }
    const std::uint32_t bytes = rgb ? 4 * 16 : 16 + 8;
    std::shared_ptr<media_buffer> buffer;
    create_memory_buffer(bytes, &buffer);
    std::uint8_t* p = nullptr;
    buffer->lock(&p, nullptr, nullptr);
    const auto level = static_cast<std::uint8_t>(frame);
    if (rgb) {
      for (std::uint32_t i = 0; i < bytes; ++i) p[i] = level;
    } else {
      std::memset(p, level, 16);
      std::memset(p + 16, 128, 8);
    }
    buffer->unlock();
    buffer->set_current_length(bytes);
    create_sample(sample);
    (*sample)->add_buffer(buffer);
    (*sample)->set_sample_time(*time);
    (*sample)->set_sample_duration(spacing);
    return s_ok;
  }
  // Lands on the key frame at or before the position.
  hresult set_current_position(std::int64_t at) override {
    if (!can_seek) return e_fail;
    int frame = static_cast<int>(at / spacing);
    if (frame >= count) frame = count;
    position = frame - frame % key_every;
    return s_ok;
  }
  hresult duration(std::uint64_t* value) override {
    *value = static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(spacing);
    return s_ok;
  }
  hresult stream_language(std::uint32_t, std::string*) override { return e_notimpl; }
};

// Records as they arrive; the reader may go away after `accept_records` of them.
class record_sink final : public record_output {
 public:
  std::string bytes;
  std::size_t fail_after_bytes = static_cast<std::size_t>(-1);
  std::uint32_t slow_ms = 0;  // a reader slow to take each write
  long write_once(const std::uint8_t* data, std::size_t length) override {
    if (slow_ms) sleep_ms(slow_ms);
    if (bytes.size() + length > fail_after_bytes) return -1;
    bytes.append(reinterpret_cast<const char*>(data), length);
    return static_cast<long>(length);
  }
  struct record {
    std::uint32_t width, height;
    double seconds;
    int level;  // the first pixel's blue byte: the frame it came from; -1 when empty
  };
  std::vector<record> records() const {
    std::vector<record> all;
    std::size_t at = 0;
    while (at + 16 <= bytes.size()) {
      record r{};
      std::memcpy(&r.width, bytes.data() + at, 4);
      std::memcpy(&r.height, bytes.data() + at + 4, 4);
      std::memcpy(&r.seconds, bytes.data() + at + 8, 8);
      at += 16;
      r.level = -1;
      if (r.width && r.height) {
        r.level = static_cast<std::uint8_t>(bytes[at]);
        at += static_cast<std::size_t>(r.width) * r.height * 4;
      }
      all.push_back(r);
    }
    return all;
  }
};

class FrameStream : public ::testing::Test {
 protected:
  void SetUp() override { reset_error_state_for_tests(); }
  void TearDown() override { reset_error_state_for_tests(); }
  // A new job, as the next run would have.
  void new_job() { job_ = std::make_unique<job_control>(system_job_clock()); }
  clip_reader& clip(int count, std::int64_t spacing, int key_every) {
    auto reader = std::make_unique<clip_reader>();
    reader->count = count;
    reader->spacing = spacing;
    reader->key_every = key_every;
    clip_ = reader.get();
    source.reader = std::move(reader);
    source.video_stream = 0;
    source.width = source.height = 4;
    source.rate_num = static_cast<std::uint32_t>(second / spacing);
    source.rate_den = 1;
    source.duration = count * spacing;
    std::strcpy(source.video_codec, "H264");
    return *clip_;
  }
  int run(frame_mode mode, int quantas_or_start) {
    frame_request r;
    r.mode = mode;
    if (mode == frame_mode::thumbnails)
      r.quantas = quantas_or_start;
    else
      r.inicio_ms = quantas_or_start;
    return stream_frames(*job_, source, 0, r, sink);
  }
  std::unique_ptr<job_control> job_ = std::make_unique<job_control>(system_job_clock());
  source_description source;
  record_sink sink;
  clip_reader* clip_ = nullptr;
};

// 60 one-second pictures, a key frame every 25. Each thumbnail seeks to its slice's middle, lands
// on the key frame before it and takes the first picture that ends after half a slice before
// that middle; its record carries the middle, not the picture's own time.
TEST_F(FrameStream, ThumbnailsTakeThePictureFromHalfASliceBefore) {
  clip(60, second, 25);
  ASSERT_EQ(run(frame_mode::thumbnails, 4), 0);
  auto records = sink.records();
  ASSERT_EQ(records.size(), 4u);
  const double times[] = {7.5, 22.5, 37.5, 52.5};
  const int frames[] = {0, 15, 30, 50};
  for (int i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(records[i].seconds, times[i]);
    EXPECT_EQ(records[i].level, frames[i]) << "thumbnail " << i;
    EXPECT_EQ(records[i].width, 4u);
  }
}

// One key frame at the start of 100 s at 30 pictures a second: every seek lands at 0, and a slot
// whose picture lies more than 900 reads away is left empty.
TEST_F(FrameStream, AThumbnailGivesUpAfter900Reads) {
  clip_reader& reader = clip(3000, second / 30, 100000);
  source.duration = 100 * second;
  ASSERT_EQ(run(frame_mode::thumbnails, 10), 0);
  auto records = sink.records();
  ASSERT_EQ(records.size(), 10u);
  EXPECT_EQ(records[0].level, 0);
  EXPECT_EQ(records[1].level, 300 % 256) << "the picture 301 reads away";
  EXPECT_EQ(records[2].level, 600 % 256);
  for (int i = 3; i < 10; ++i) {
    EXPECT_EQ(records[i].width, 0u) << i;
    EXPECT_DOUBLE_EQ(records[i].seconds, 5.0 + 10.0 * i);
  }
  EXPECT_EQ(reader.reads, 1 + 301 + 601 + 7 * 900);
}

TEST_F(FrameStream, AVideoThatCannotSeekGetsEmptyThumbnails) {
  clip_reader& reader = clip(60, second, 1);
  reader.can_seek = false;
  ASSERT_EQ(run(frame_mode::thumbnails, 3), 0);
  auto records = sink.records();
  ASSERT_EQ(records.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(records[i].width, 0u);
    EXPECT_EQ(records[i].height, 0u);
    EXPECT_DOUBLE_EQ(records[i].seconds, 10.0 + 20.0 * i);
  }
  EXPECT_EQ(sink.bytes.size(), 3u * 16) << "empty records have no pixels";
  EXPECT_EQ(reader.reads, 0);
}

TEST_F(FrameStream, ThumbnailsOfAVideoWithoutDuration) {
  clip(60, second, 1);
  source.duration = 0;
  EXPECT_EQ(run(frame_mode::thumbnails, 3), err_entrada_ilegivel);
  EXPECT_STREQ(current_error().message, "o vídeo não informa a duração: sem miniaturas");
  EXPECT_TRUE(sink.bytes.empty());
}

// Frames from 5 s at 25 a second, a key frame every 2 s: the first record is the picture on
// screen at 5 s with its own time, then every later one.
TEST_F(FrameStream, FramesFromAStartTime) {
  clip(250, second / 25, 50);
  ASSERT_EQ(run(frame_mode::frames, 5000), 0);
  auto records = sink.records();
  ASSERT_EQ(records.size(), 125u);
  EXPECT_DOUBLE_EQ(records[0].seconds, 5.0);
  EXPECT_EQ(records[0].level, 125);
  EXPECT_DOUBLE_EQ(records[1].seconds, 5.04);
  EXPECT_DOUBLE_EQ(records.back().seconds, 9.96);
}

// Without a seek the stream is decoded from its start: (start + 5 s) worth of frames at the
// stated 30 a second, 450 reads for 10 s, when the pictures come at 60 a second.
TEST_F(FrameStream, FramesOfAVideoThatCannotSeek) {
  clip_reader& reader = clip(2000, second / 60, 1);
  reader.can_seek = false;
  source.rate_num = 30;
  EXPECT_EQ(run(frame_mode::frames, 10000), err_entrada_ilegivel);
  EXPECT_STREQ(current_error().message, "este vídeo não aceita busca e o quadro de 10.0 s não saiu a tempo");
  EXPECT_EQ(reader.reads, 450);

  reset_error_state_for_tests();
  reader.position = reader.reads = 0;
  EXPECT_EQ(run(frame_mode::frames, 300001), err_entrada_ilegivel);
  EXPECT_STREQ(current_error().message,
               "este vídeo não aceita busca: a prévia não chega a 300.0 s sem decodificar o vídeo desde o começo");
  EXPECT_EQ(reader.reads, 0);

  reset_error_state_for_tests();
  source.rate_num = 60;
  reader.position = reader.reads = 0;
  ASSERT_EQ(run(frame_mode::frames, 2000), 0) << "found within the limit, then streamed to the end";
  EXPECT_NEAR(sink.records().front().seconds, 2.0, 0.001);
  EXPECT_EQ(sink.records().size(), 1880u);
}

TEST_F(FrameStream, OutputTypes) {
  struct row {
    const char* what;
    bool refuse_progressive, refuse_nv12;
    const char* accepted;
  };
  const row rows[] = {
      {"NV12 first", false, false, "nv12 progressivo"},
      {"RGB32 when NV12 is refused", false, true, "rgb32 progressivo"},
      {"plain NV12 when a progressive type is refused", true, false, "nv12"},
  };
  for (const row& r : rows) {
    SetUp();
    sink.bytes.clear();
    clip_reader& reader = clip(3, second, 1);
    reader.refuse_progressive = r.refuse_progressive;
    reader.refuse_nv12 = r.refuse_nv12;
    ASSERT_EQ(run(frame_mode::frames, 0), 0) << r.what;
    ASSERT_EQ(reader.accepted, std::vector<std::string>{r.accepted}) << r.what;
    auto records = sink.records();
    ASSERT_EQ(records.size(), 3u) << r.what;
    EXPECT_EQ(records[2].level, 2) << r.what;
  }
}

TEST_F(FrameStream, NoOutputTypeAccepted) {
  clip_reader& reader = clip(3, second, 1);
  reader.refuse_all = mf_e_topo_codec_not_found;
  EXPECT_EQ(run(frame_mode::frames, 0), err_sem_decodificador);
  EXPECT_EQ(std::string(current_error().message).rfind("não há decodificador de vídeo H.264", 0), 0u)
      << current_error().message;
  reset_error_state_for_tests();
  reader.refuse_all = e_fail;
  EXPECT_EQ(run(frame_mode::frames, 0), err_entrada_ilegivel);
}

TEST_F(FrameStream, AnUnreadablePicture) {
  clip_reader& reader = clip(60, second, 1);
  reader.error_at = 30;
  ASSERT_EQ(run(frame_mode::thumbnails, 3), 0) << "a thumbnail slot stays empty";
  auto records = sink.records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].level, 10);
  EXPECT_EQ(records[1].width, 0u);
  EXPECT_EQ(records[2].level, 50);

  sink.bytes.clear();
  reader.position = 0;
  EXPECT_EQ(run(frame_mode::frames, 0), err_entrada_ilegivel);
  EXPECT_STREQ(current_error().message, "a imagem do vídeo não pôde ser lida perto de 30.0 s");
  EXPECT_EQ(sink.records().size(), 30u);
}

// The reader of the records goes away in the middle of the third record: the run ends at once,
// with no error.
TEST_F(FrameStream, AReaderThatWentAwayEndsTheRunWithoutError) {
  clip_reader& reader = clip(100, second, 1);
  sink.fail_after_bytes = 2 * (16 + 64) + 20;
  EXPECT_EQ(run(frame_mode::frames, 0), 0);
  EXPECT_FALSE(error_pending());
  EXPECT_EQ(reader.reads, 3);
  sink.bytes.clear();
  reader.position = reader.reads = 0;
  EXPECT_EQ(run(frame_mode::thumbnails, 50), 0);
  EXPECT_FALSE(error_pending());
}

// "--quadros" re-arms its time limit after every frame sent, so a slow reader of the records
// never runs it out; the thumbnails' limit is the whole run's.
TEST_F(FrameStream, TheFrameWindowIsReArmedAfterEachFrame) {
  // Each record takes two writes of 300 ms, longer than the 500 ms left when the run starts.
  clip(3, second, 1);
  sink.slow_ms = 300;
  job_->set_frame_window(60000);
  job_->set_deadline(tick_ms() + 500);
  ASSERT_EQ(run(frame_mode::frames, 0), 0);
  EXPECT_EQ(sink.records().size(), 3u);
  EXPECT_GT(job_->deadline(), tick_ms() + 50000);
  EXPECT_EQ(job_->frame_writing(), false);

  new_job();
  sink.bytes.clear();
  clip(3, second, 1);
  job_->set_deadline(tick_ms() + 500);
  EXPECT_EQ(run(frame_mode::thumbnails, 3), err_prazo);
  EXPECT_STREQ(current_error().message, "o tempo limite acabou");
}

TEST_F(FrameStream, NoVideoStream) {
  clip(3, second, 1);
  source.video_stream = -1;
  EXPECT_EQ(run(frame_mode::frames, 0), err_sem_trilha);
  EXPECT_STREQ(current_error().message, "o arquivo não tem imagem de vídeo");
}

}  // namespace
}  // namespace vortaline::media
