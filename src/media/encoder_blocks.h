#pragma once
// The encoder building blocks every command that writes an MP4 or M4A file shares: the writer,
// fixed recipes for the H.264, AAC and PCM media types and the H.264 encoder settings, and one
// classification of encoder failures into the converter's error codes. Each returns 0 or the
// recorded error's code.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "media/platform/os_text.h"
#include "media/platform/platform.h"

namespace vortaline::media {

// A sink writer for an MP4 file at `path` (created by the writer, completed by its finalize),
// with the encoders' throttling off and hardware encoders only when asked for. Failures:
// INTERNO "falha ao criar atributos do Media Foundation", SAIDA_NAO_GRAVOU "não foi possível
// criar o arquivo de saída (o escritor de MP4 do Windows recusou)", each with the HRESULT.
int create_mp4_writer(const os_string& path, bool hardware, std::unique_ptr<sink_writer>* writer);

// The H.264 output type: Main profile, progressive, `bitrate` bits per second; an aspect half of
// 0 counts as 1, and a rotation of 0 is left out.
int make_h264_type(std::uint32_t width, std::uint32_t height, std::uint32_t rate_num, std::uint32_t rate_den,
                   std::uint32_t bitrate, std::uint32_t rotation, std::uint32_t aspect_num, std::uint32_t aspect_den,
                   media_type* type);

// The H.264 encoder's settings: constant bit rate at `bitrate`, quality against speed 50, and a
// key frame every two seconds (2 × the rounded frame rate; 60 frames when that is 0).
int make_h264_params(std::uint32_t bitrate, std::uint32_t rounded_rate, media_type* params);

// The AAC output type: raw AAC-LC (profile-level 0x29) at `rate` and `channels`, kbps × 125
// bytes per second.
int make_aac_type(std::uint32_t rate, std::uint32_t channels, std::uint32_t kbps, media_type* type);

// 16-bit interleaved PCM at `rate` with `channels`: what the audio decoding asks the reader to
// deliver and what the AAC encoder is fed. 0, or the recorded error (INTERNO, "falha ao criar o
// tipo PCM") when the type cannot be made.
int make_pcm_type(std::uint32_t rate, std::uint32_t channels, media_type* type);

// The error for a failed sink-writer call `context` names: a missing encoder (SEM_CODIFICADOR_H264
// or SEM_CODIFICADOR_AAC, with the platform hint), an encoder that refused the format, or one that
// refused the data (INTERNO).
int encoder_failure(hresult hr, bool is_video, const char* context);

// Raised while the capability probe runs a test encode.
extern std::atomic<bool> probe_mode;

// The decision behind encoder_failure, apart from its effects. A refused format counts as a
// missing encoder while the probe runs, or when the started platform lists no such encoder
// (`encoder_listed` is asked only then); otherwise as a refused format.
enum class encoder_failure_kind { missing_encoder, refused_format, refused_data };
encoder_failure_kind classify_encoder_failure(hresult hr, bool probing, bool platform_started,
                                              const std::function<bool()>& encoder_listed);

// The AAC bit rates the encoders take, in kbit/s: a request up to 96 gives 96, up to 128 gives
// 128, up to 160 gives 160, anything above 192.
constexpr std::uint32_t aac_bitrate_step(std::int64_t kbps) {
  return kbps <= 96 ? 96 : kbps <= 128 ? 128 : kbps <= 160 ? 160 : 192;
}

}  // namespace vortaline::media
