// The encoder building blocks: the media types and settings every written file is made with,
// and the classification of a failed writer call into the converter's errors.
#include <gtest/gtest.h>

#include <string>

#include "media/encoder_blocks.h"
#include "media/errors.h"
#include "media/system_texts.h"
#include "formatted_text.h"

namespace vortaline::media {
namespace {

// Starts from a value that no test expects, because 0 is a valid result in some of them. A failed
// read is reported with EXPECT, as the ASSERT macros can't be used in a function that returns a
// value.
std::uint32_t u32(const media_type& t, media_key k) {
  std::uint32_t v = 0xDEAD;
  EXPECT_EQ(t.get_u32(k, v), s_ok) << static_cast<int>(k);
  return v;
}

// Starting from 0 is enough here, since none of the packed pairs compared is 0.
std::uint64_t u64(const media_type& t, media_key k) {
  std::uint64_t v = 0;
  EXPECT_EQ(t.get_u64(k, v), s_ok) << static_cast<int>(k);
  return v;
}

TEST(EncoderBlocks, H264TypeMainProfileProgressiveAspectZeroAsOne) {
  media_type t;
  ASSERT_EQ(make_h264_type(1280, 720, 30000, 1001, 1500000, 0, 0, 0, &t), 0);
  guid g;
  ASSERT_EQ(t.get_guid(media_key::subtype, g), s_ok);
  EXPECT_EQ(g, media_guids::video_h264);
  // Pairs are packed into 64 bits, the first number in the high half and the second in the low
  // half. The shift binds tighter than the |, so no brackets are needed.
  EXPECT_EQ(u64(t, media_key::frame_size), 1280ull << 32 | 720);
  EXPECT_EQ(u64(t, media_key::frame_rate), 30000ull << 32 | 1001);
  // Both aspect arguments were 0, and each is replaced by 1, giving square pixels.
  EXPECT_EQ(u64(t, media_key::pixel_aspect_ratio), 1ull << 32 | 1);
  EXPECT_EQ(u32(t, media_key::avg_bitrate), 1500000u);
  EXPECT_EQ(u32(t, media_key::interlace_mode), 2u);
  EXPECT_EQ(u32(t, media_key::mpeg2_profile), 77u);
  EXPECT_FALSE(t.has(media_key::video_rotation)) << "rotation 0 is left out";

  // Fills the same object again, now with a rotation. Of the aspect 16:0 only the zero half is
  // replaced, giving 16:1 and not a full return to 1:1.
  ASSERT_EQ(make_h264_type(720, 1280, 30, 1, 800000, 90, 16, 0, &t), 0);
  EXPECT_EQ(u64(t, media_key::pixel_aspect_ratio), 16ull << 32 | 1) << "each zero half on its own";
  EXPECT_EQ(u32(t, media_key::video_rotation), 90u);
}

// The key frame distance is twice the rounded frame rate, so 25 frames per second give 50. A rate
// of 0 gives 60, the same as 30 would, so the distance doesn't become 0.
TEST(EncoderBlocks, H264SettingsKeyFrameEveryTwoSeconds) {
  struct row {
    std::uint32_t rounded_rate, gop;
  } rows[] = {{25, 50}, {30, 60}, {60, 120}, {0, 60}};
  for (const row& r : rows) {
    media_type p;
    ASSERT_EQ(make_h264_params(2000000, r.rounded_rate, &p), 0);
    EXPECT_EQ(u32(p, media_key::gop_size), r.gop) << r.rounded_rate;
    EXPECT_EQ(u32(p, media_key::rate_control_mode), 0u) << "constant bit rate";
    EXPECT_EQ(u32(p, media_key::mean_bit_rate), 2000000u);
    EXPECT_EQ(u32(p, media_key::quality_vs_speed), 50u);
  }
}

// A kilobit is 1000 bits or 125 bytes, so 128 kbps become 16000 bytes per second. The other values
// must stay the same at each bit rate.
TEST(EncoderBlocks, AacTypeRawLowComplexityAtKbpsTimes125) {
  struct row {
    std::uint32_t kbps, bytes;
  } rows[] = {{96, 12000}, {128, 16000}, {160, 20000}, {192, 24000}};
  for (const row& r : rows) {
    media_type t;
    ASSERT_EQ(make_aac_type(48000, 2, r.kbps, &t), 0);
    EXPECT_EQ(u32(t, media_key::audio_avg_bytes_per_second), r.bytes);
    EXPECT_EQ(u32(t, media_key::audio_samples_per_second), 48000u);
    EXPECT_EQ(u32(t, media_key::audio_channels), 2u);
    EXPECT_EQ(u32(t, media_key::audio_bits_per_sample), 16u);
    EXPECT_EQ(u32(t, media_key::audio_block_alignment), 1u);
    EXPECT_EQ(u32(t, media_key::aac_payload_type), 0u);
    EXPECT_EQ(u32(t, media_key::aac_profile_level), 0x29u);
  }
}

// The classification on its own, for the situations of Windows machines: the probe running, the
// platform up or not, an encoder listed or not.
TEST(EncoderBlocks, FailureClassification) {
  using kind = encoder_failure_kind;
  struct row {
    const char* what;
    hresult hr;
    bool probing, started, listed;
    kind expected;
    // Whether the callback that lists encoders must have been called. It is needed only for a
    // refusal outside probing with the platform started; a missing codec, a probe, a platform not
    // yet up and unrelated errors are decided without it.
    bool listing_asked;
  } rows[] = {
      {"no codec for the type", mf_e_topo_codec_not_found, false, true, true, kind::missing_encoder, false},
      {"refused while probing: no listing", mf_e_invalidmediatype, true, true, true, kind::missing_encoder, false},
      {"refused, nothing listed (a Windows without the encoder)", mf_e_invalidmediatype, false, true, false,
       kind::missing_encoder, true},
      {"refused, encoder listed", mf_e_invalidmediatype, false, true, true, kind::refused_format, true},
      {"refused before the platform started", mf_e_invalidmediatype, false, false, false, kind::refused_format, false},
      {"not found", mf_e_not_found, false, true, true, kind::refused_format, true},
      {"type not set", mf_e_transform_type_not_set, false, true, true, kind::refused_format, true},
      {"unsupported format", mf_e_unsupported_format, false, true, false, kind::missing_encoder, true},
      {"disk full while writing", 0x80070070, true, true, false, kind::refused_data, false},
      {"any other failure", e_fail, false, true, false, kind::refused_data, false},
  };
  for (const row& r : rows) {
    // Fresh for each row and set only inside the callback, so it shows whether the listing was
    // used and not just what it would have answered.
    bool asked = false;
    kind k = classify_encoder_failure(r.hr, r.probing, r.started, [&] {
      asked = true;
      return r.listed;
    });
    EXPECT_EQ(k, r.expected) << r.what;
    EXPECT_EQ(asked, r.listing_asked) << r.what;
  }
}

// The error state and probe_mode outlive a single test, so both are put back afterwards. Otherwise
// a probe left on would change how later failures are classified.
class EncoderFailureMessages : public ::testing::Test {
 protected:
  void SetUp() override { reset_error_state_for_tests(); }
  void TearDown() override {
    probe_mode.store(false);
    reset_error_state_for_tests();
  }
};

TEST_F(EncoderFailureMessages, EachKindWithItsCodeAndText) {
  // The second argument picks the codec named in code and text: true for H.264, false for AAC.
  EXPECT_EQ(encoder_failure(mf_e_topo_codec_not_found, true, "ao registrar a trilha de vídeo"), err_sem_codificador_h264);
  EXPECT_EQ(std::string(current_error().message),
            formatted(platform_texts().encoder_missing, "H.264", "ao registrar a trilha de vídeo", platform_hint()) +
                " (não há codec instalado para este formato)");
  // Cleared between the cases so that the next message read can't be a leftover from this one.
  reset_error_state_for_tests();

  probe_mode.store(true);
  EXPECT_EQ(encoder_failure(mf_e_invalidmediatype, false, "prova: ligar a entrada"), err_sem_codificador_aac);
  // The original failure code stays available beside the converter's own error code.
  EXPECT_EQ(current_error().hresult, mf_e_invalidmediatype);
  // rfind with position 0 matches only at the start, so this is a prefix test. The hint is passed
  // as empty, and whatever follows the prefix isn't compared.
  EXPECT_EQ(std::string(current_error().message)
                .rfind(formatted(platform_texts().encoder_missing, "AAC", "prova: ligar a entrada", ""), 0),
            0u);
  probe_mode.store(false);
  reset_error_state_for_tests();

  // This build's platform is not started here: a refusal is the format's.
  EXPECT_EQ(encoder_failure(mf_e_invalidmediatype, true, "ao ligar o decodificador ao codificador"), err_interno);
  EXPECT_EQ(std::string(current_error().message),
            formatted(platform_texts().h264_format_refused, "ao ligar o decodificador ao codificador") +
                " (tipo de mídia inválido ou não aceito)");
  reset_error_state_for_tests();

  EXPECT_EQ(encoder_failure(mf_e_invalidmediatype, false, "ao ligar o áudio ao codificador"), err_interno);
  // Written out in full instead of being built from the platform texts, so a change in the wording
  // itself is noticed as well.
  EXPECT_STREQ(current_error().message,
               "o codificador AAC recusou este formato de áudio (ao ligar o áudio ao codificador) (tipo de mídia "
               "inválido ou não aceito)");
  reset_error_state_for_tests();

  // This is the Windows disk full error, number 112 (0x70), in its HRESULT form. It concerns the
  // data and not the format, so the text says the encoder refused the data and adds the cause at
  // the end.
  EXPECT_EQ(encoder_failure(0x80070070, true, "ao gravar uma amostra"), err_interno);
  EXPECT_STREQ(current_error().message, "o codificador H.264 recusou os dados (ao gravar uma amostra) (disco cheio)");
}

}  // namespace
}  // namespace vortaline::media
