// Writing PCM as AAC on a recording writer. It stands for Media Foundation's sink writer, which
// this Wine cannot create: what reaches the writer (the types, one-second samples and their
// stamps, the order of the calls) and how each of its failures is reported.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/errors.h"
#include "fake_job_clock.h"
#include "media/job.h"
#include "media/pcm_to_aac.h"
#include "media/system_texts.h"

namespace vortaline::media {
namespace {

struct written_sample {
  // Starting from -1 keeps a stamp that was never filled in apart from the valid time 0 of the
  // first sample.
  std::int64_t time = -1, duration = -1;
  std::vector<std::uint8_t> bytes;
};

class recording_writer final : public sink_writer {
 public:
  std::vector<std::string> calls;
  std::vector<written_sample> samples;
  media_type output, input;
  std::string fail_at;  // the call that fails with `failure`
  hresult failure = e_fail;

  hresult add_stream(const media_type& type, std::uint32_t* stream) override {
    // The stream number handed back is 3 and not 0, so an encoder that assumed the first stream is
    // 0 would fail the checks in the later calls.
    output = type;
    *stream = 3;
    return step("add_stream");
  }
  hresult set_input_media_type(std::uint32_t stream, const media_type& type, const media_type* parameters) override {
    input = type;
    EXPECT_EQ(stream, 3u);
    EXPECT_EQ(parameters, nullptr);
    return step("set_input_media_type");
  }
  hresult begin_writing() override { return step("begin_writing"); }
  hresult write_sample(std::uint32_t stream, media_sample& sample) override {
    EXPECT_EQ(stream, 3u);
    written_sample w;
    sample.sample_time(&w.time);
    sample.sample_duration(&w.duration);
    std::shared_ptr<media_buffer> buffer;
    if (!failed(sample.contiguous_buffer(&buffer))) {
      std::uint8_t* data = nullptr;
      std::uint32_t length = 0;
      buffer->lock(&data, nullptr, &length);
      // The bytes are copied while the buffer is locked, because the pointer must not be used
      // after unlock. If no buffer can be had, `bytes` stays empty and the size check of the test
      // shows it.
      w.bytes.assign(data, data + length);
      buffer->unlock();
    }
    samples.push_back(std::move(w));
    return step("write_sample");
  }
  hresult send_stream_tick(std::uint32_t, std::int64_t) override { return step("send_stream_tick"); }
  hresult finalize() override { return step("finalize"); }

 private:
  hresult step(const char* name) {
    // The call is noted before its result is chosen, so a failing call is still the last entry of
    // `calls`. The failure test relies on this to show that nothing follows it.
    calls.emplace_back(name);
    return fail_at == name ? failure : s_ok;
  }
};

class PcmToAac : public ::testing::Test {
 protected:
  // The error record is reached through free functions and not through the job, so it outlives a
  // test. Clearing it on both sides keeps one test's message out of the next.
  void SetUp() override { reset_error_state_for_tests(); }
  void TearDown() override { reset_error_state_for_tests(); }
  // job_ is constructed from this clock, so the clock must stay declared before it.
  fake_job_clock clock_;
  job_control job_{clock_};
};

std::vector<std::uint8_t> pcm_bytes(std::size_t length) {
  std::vector<std::uint8_t> pcm(length);
  // i * 7 alone would repeat every 256 bytes. The slow i / 251 term shifts the pattern, so byte 0
  // is 0 but byte 256 is 1, and a sample cut from the wrong offset is unlikely to compare equal.
  for (std::size_t i = 0; i < length; ++i) pcm[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return pcm;
}

TEST_F(PcmToAac, OneSecondSamplesStampedFromZero) {
  // 2.5 s of 44100 Hz stereo.
  const std::vector<std::uint8_t> pcm = pcm_bytes(441000);
  recording_writer writer;
  std::vector<std::uint64_t> taken;
  ASSERT_EQ(encode_pcm_with_writer(job_, writer, pcm.data(), pcm.size(), 44100, 2, 128, false,
                                   [&](std::uint64_t n) { taken.push_back(n); }),
            0);
  EXPECT_EQ(writer.calls, (std::vector<std::string>{"add_stream", "set_input_media_type", "begin_writing", "write_sample",
                                                    "write_sample", "write_sample", "finalize"}));
  ASSERT_EQ(writer.samples.size(), 3u);
  // Times are in units of 100 ns, so 10,000,000 is one second. A second of 44100 Hz stereo at 2
  // bytes a value is 176400 bytes; 441000 bytes therefore make two full samples and one of 88200
  // bytes lasting 5,000,000 units.
  const std::int64_t times[] = {0, 10000000, 20000000}, durations[] = {10000000, 10000000, 5000000};
  std::size_t offset = 0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(writer.samples[i].time, times[i]) << i;
    EXPECT_EQ(writer.samples[i].duration, durations[i]) << i;
    // This has to be fatal: the memcmp below reads as many bytes from `pcm` as the sample holds,
    // and a sample that is too long would run past its end.
    ASSERT_EQ(writer.samples[i].bytes.size(), i < 2 ? 176400u : 88200u) << i;
    EXPECT_EQ(std::memcmp(writer.samples[i].bytes.data(), pcm.data() + offset, writer.samples[i].bytes.size()), 0) << i;
    offset += writer.samples[i].bytes.size();
  }
  // The callback gets the running total of bytes, not the size of each sample.
  EXPECT_EQ(taken, (std::vector<std::uint64_t>{176400, 352800, 441000}));
  std::uint32_t value = 0;
  // 128 kbit/s is 128000 / 8 = 16000 bytes a second, and a block of two 16-bit channels is 4
  // bytes.
  EXPECT_TRUE(writer.output.get_u32(media_key::audio_avg_bytes_per_second, value) == s_ok && value == 16000u);
  EXPECT_TRUE(writer.input.get_u32(media_key::audio_block_alignment, value) == s_ok && value == 4u);
}

TEST_F(PcmToAac, EachFailureOfTheWriterNamesItsStep) {
  struct row {
    const char* call;
    int code;
    const char* message;
  } rows[] = {
      {"add_stream", err_interno, "o codificador AAC recusou os dados (ao registrar a trilha de áudio)"},
      {"set_input_media_type", err_interno, "o codificador AAC recusou os dados (ao ligar o áudio PCM ao codificador)"},
      {"begin_writing", err_interno, "o codificador AAC recusou os dados (ao iniciar a gravação)"},
      {"write_sample", err_interno, "o codificador AAC recusou os dados (ao gravar o áudio)"},
      {"finalize", err_saida_nao_gravou, platform_texts().audio_not_closed},
  };
  const std::vector<std::uint8_t> pcm = pcm_bytes(48000 * 4 * 2);
  for (const auto& r : rows) {
    // Without this, a row whose failure was never recorded could pass on the record left by the
    // row before.
    reset_error_state_for_tests();
    recording_writer writer;
    writer.fail_at = r.call;
    writer.failure = 0x80004005;
    EXPECT_EQ(encode_pcm_with_writer(job_, writer, pcm.data(), pcm.size(), 48000, 2, 96, false), r.code) << r.call;
    error_record e = current_error();
    // The writer's own result must reach the error record unchanged, whatever program code is
    // returned: a failed finalize gives err_saida_nao_gravou, the other steps err_interno.
    EXPECT_EQ(e.hresult, 0x80004005u) << r.call;
    EXPECT_STREQ(e.message, r.message) << r.call;
    EXPECT_EQ(writer.calls.back(), r.call) << "nothing is called after the failure";
  }
}

TEST_F(PcmToAac, ACancellationStopsBeforeTheNextSample) {
  const std::vector<std::uint8_t> pcm = pcm_bytes(48000 * 4 * 3);
  recording_writer writer;
  // The request is made before encoding starts, so of the three seconds of PCM not even the first
  // sample may reach the writer. The calls that set up the stream are left unchecked.
  job_.request_cancel();
  EXPECT_EQ(encode_pcm_with_writer(job_, writer, pcm.data(), pcm.size(), 48000, 2, 96, false), err_cancelado);
  EXPECT_TRUE(writer.samples.empty());
  EXPECT_STREQ(current_error().message, "cancelado");
}

}  // namespace
}  // namespace vortaline::media
