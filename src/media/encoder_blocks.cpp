/*
 * Fills the caller's media types with fixed attribute sets, opens the sink writer, and maps
 * failures to the converter's error codes. The type and settings builders reject a null pointer,
 * clear the object and write their attributes again, so a reused object keeps nothing from an
 * earlier recipe. Failures go through record_error, which keeps the run's first error, so the code
 * returned may belong to an earlier failure. encoder_failure gathers the process-wide facts (probe
 * flag, platform state, listed encoders) and leaves the choice to classify_encoder_failure, which
 * takes them as arguments and touches no global state itself.
 */
#include "media/encoder_blocks.h"

#include "media/errors.h"
#include "media/system_texts.h"

namespace vortaline::media {

// encoder_failure reads this on each call. While it is true a refused format is recorded as a
// missing encoder, so it must be lowered when the probe ends or ordinary refusals would be
// reported the same way.
std::atomic<bool> probe_mode{false};

namespace {

constexpr std::uint32_t interlace_progressive = 2;
constexpr std::uint32_t h264_profile_main = 77;
constexpr std::uint32_t aac_lc_profile_level = 0x29;
constexpr std::uint32_t rate_control_cbr = 0;
constexpr std::uint32_t quality_vs_speed_middle = 50;

// The HRESULTs with which an encoder (or what stands in for one) refuses a format.
bool format_refused(hresult hr) {
  // A failure code not listed here, other than mf_e_topo_codec_not_found, ends up as refused_data,
  // so adding one changes the error the user sees.
  return hr == mf_e_invalidmediatype || hr == mf_e_not_found || hr == mf_e_transform_type_not_set ||
         hr == mf_e_unsupported_format;
}

}  // namespace

int create_mp4_writer(const os_string& path, bool hardware, std::unique_ptr<sink_writer>* writer) {
  sink_writer_options options;
  options.mpeg4_container = true;
  options.disable_throttling = true;
  options.hardware_transforms = hardware;
  // Tells a failure to set up the attributes (INTERNO) from a later one (SAIDA_NAO_GRAVOU).
  sink_writer_step step = sink_writer_step::none;
  hresult hr = create_sink_writer(path, options, writer, &step);
  if (!failed(hr)) return 0;
  // On failure the caller's pointer is left empty, even if it held a writer before the call.
  writer->reset();
  if (step == sink_writer_step::attributes)
    return record_error(err_interno, hr, "falha ao criar atributos do Media Foundation");
  // The text is passed as an argument, so a percent sign in it is not read as a format.
  return record_error(err_saida_nao_gravou, hr, "%s", platform_texts().mp4_writer_refused);
}

int make_h264_type(std::uint32_t width, std::uint32_t height, std::uint32_t rate_num, std::uint32_t rate_den,
                   std::uint32_t bitrate, std::uint32_t rotation, std::uint32_t aspect_num, std::uint32_t aspect_den,
                   media_type* type) {
  if (!type) return record_error(err_interno, e_pointer, "falha ao criar o tipo de saída H.264");
  type->clear();
  type->set_guid(media_key::major_type, media_guids::major_video);
  type->set_guid(media_key::subtype, media_guids::video_h264);
  type->set_u32(media_key::avg_bitrate, bitrate);
  type->set_frame_size({width, height});
  type->set_rational(media_key::frame_rate, {rate_num, rate_den});
  // Each half is defaulted on its own: 0/0 gives square pixels 1:1, but 4/0 gives 4:1.
  type->set_rational(media_key::pixel_aspect_ratio, {aspect_num ? aspect_num : 1, aspect_den ? aspect_den : 1});
  type->set_u32(media_key::interlace_mode, interlace_progressive);
  type->set_u32(media_key::mpeg2_profile, h264_profile_main);
  if (rotation != 0) type->set_u32(media_key::video_rotation, rotation);
  return 0;
}

int make_h264_params(std::uint32_t bitrate, std::uint32_t rounded_rate, media_type* params) {
  if (!params) return record_error(err_interno, e_pointer, "falha ao criar atributos do Media Foundation");
  params->clear();
  params->set_u32(media_key::rate_control_mode, rate_control_cbr);
  params->set_u32(media_key::mean_bit_rate, bitrate);
  params->set_u32(media_key::quality_vs_speed, quality_vs_speed_middle);
  // Doubled in 64 bits so that a huge rate cannot wrap to a small interval: 30 gives 60, while
  // 2147483648 gives 4294967296, which no longer fits and falls back to 60.
  std::uint64_t gop = 2ull * rounded_rate;
  params->set_u32(media_key::gop_size, gop == 0 || gop > 0xFFFFFFFFull ? 60 : static_cast<std::uint32_t>(gop));
  return 0;
}

int make_aac_type(std::uint32_t rate, std::uint32_t channels, std::uint32_t kbps, media_type* type) {
  if (!type) return record_error(err_interno, e_pointer, "falha ao criar o tipo de saída AAC");
  type->clear();
  type->set_guid(media_key::major_type, media_guids::major_audio);
  type->set_guid(media_key::subtype, media_guids::audio_aac);
  type->set_u32(media_key::audio_bits_per_sample, 16);
  type->set_u32(media_key::audio_samples_per_second, rate);
  type->set_u32(media_key::audio_channels, channels);
  // One kbit/s is 1000 / 8 = 125 bytes per second, so 128 kbit/s is written as 16000.
  type->set_u32(media_key::audio_avg_bytes_per_second, kbps * 125);
  type->set_u32(media_key::audio_block_alignment, 1);
  type->set_u32(media_key::aac_payload_type, 0);
  type->set_u32(media_key::aac_profile_level, aac_lc_profile_level);
  return 0;
}

int make_pcm_type(std::uint32_t rate, std::uint32_t channels, media_type* type) {
  if (!type) return record_error(err_interno, e_pointer, "falha ao criar o tipo PCM");
  type->clear();
  type->set_guid(media_key::major_type, media_guids::major_audio);
  type->set_guid(media_key::subtype, media_guids::audio_pcm);
  type->set_u32(media_key::audio_bits_per_sample, 16);
  type->set_u32(media_key::audio_samples_per_second, rate);
  type->set_u32(media_key::audio_channels, channels);
  // Two bytes for each 16-bit sample: stereo gives blocks of 4 bytes, and at 48000 Hz the next
  // line gives 192000 bytes per second. Both must follow a change of the sample width above.
  type->set_u32(media_key::audio_block_alignment, channels * 2);
  type->set_u32(media_key::audio_avg_bytes_per_second, rate * channels * 2);
  type->set_u32(media_key::all_samples_independent, 1);
  return 0;
}

encoder_failure_kind classify_encoder_failure(hresult hr, bool probing, bool platform_started,
                                              const std::function<bool()>& encoder_listed) {
  // Tested first because this code names a missing encoder by itself, whatever the probe or the
  // listing would say.
  if (hr == mf_e_topo_codec_not_found) return encoder_failure_kind::missing_encoder;
  if (!format_refused(hr)) return encoder_failure_kind::refused_data;
  // While the probe runs, a refusal means this machine cannot encode: no listing is asked.
  if (probing || (platform_started && !encoder_listed())) return encoder_failure_kind::missing_encoder;
  // Also reached when the platform is not started: the listing is not asked then, and the refusal
  // is blamed on the format.
  return encoder_failure_kind::refused_format;
}

int encoder_failure(hresult hr, bool is_video, const char* context) {
  // The context goes to a %s below, and a null pointer there is undefined behaviour.
  if (!context) context = "";
  // Passed as a callable so that the platform is searched only if the classification needs the
  // answer; a probe or an unambiguous HRESULT skips the search.
  auto listed = [is_video] {
    return is_video ? transform_listed(media_guids::transform_video_encoder, media_guids::major_video,
                                       media_guids::video_h264, transform_match::output)
                    : transform_listed(media_guids::transform_audio_encoder, media_guids::major_audio,
                                       media_guids::audio_aac, transform_match::output);
  };
  switch (classify_encoder_failure(hr, probe_mode.load(), media_platform_started(), listed)) {
    case encoder_failure_kind::missing_encoder:
      // The format comes from the platform's table, so its text may use at most these three
      // strings, in this order: codec name, context, hint.
      return record_error(is_video ? err_sem_codificador_h264 : err_sem_codificador_aac, hr,
                          platform_texts().encoder_missing, is_video ? "H.264" : "AAC", context, platform_hint());
    case encoder_failure_kind::refused_format:
      if (is_video)
        return record_error(err_interno, hr, platform_texts().h264_format_refused, context);
      return record_error(err_interno, hr, "o codificador AAC recusou este formato de áudio (%s)", context);
    case encoder_failure_kind::refused_data:
      break;
  }
  return record_error(err_interno, hr, "o codificador %s recusou os dados (%s)", is_video ? "H.264" : "AAC", context);
}

}  // namespace vortaline::media
