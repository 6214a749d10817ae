/*
 * Finds out what the machine can do in two ways: decoders, and the presence of encoders, are
 * looked up in the platform's lists, while an encoder counts as working only after a short real
 * encode has left a file with data in it. run_probe asks through probe_system, gathers flags and
 * reasons in a probe_result, and probe_json turns that into the output object. Failures travel as
 * the recorded error, so its message must be copied into a reason before the error is cleared.
 * Each test encode is bracketed by begin_test_file and end_test_file, which share the job's
 * cleanup path and the probe_mode flag.
 */
#include "media/probe.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "common/fixed_text.h"
#include "media/encoder_blocks.h"
#include "media/errors.h"
#include "media/job.h"
#include "media/pcm_to_aac.h"
#include "media/platform_start.h"
#include "media/system.h"
#include "media/system_texts.h"
#include "media/version.h"

namespace vortaline::media {
namespace {

// The wave format tags of WMA 9 Standard and Professional.
constexpr std::uint32_t wma_standard_tag = 0x161;
constexpr std::uint32_t wma_professional_tag = 0x162;

// A test file smaller than this holds no encoded data.
constexpr std::uint64_t test_file_minimum = 200;
constexpr std::size_t test_path_limit = 323;

// Both sides are even because NV12 stores its chroma at half the width and half the height. With
// 30 pictures at 30 per second the test lasts one second.
constexpr std::uint32_t test_width = 128, test_height = 96, test_fps = 30, test_bitrate = 200000;
constexpr int test_frames = 30;
constexpr std::uint32_t test_rate = 44100, test_kbps = 96;

const char no_test_folder_reason[] = "sem pasta temporária para a prova";
const char nothing_written_reason[] = "a codificação de prova terminou sem gravar dados";

// Counts bytes, not characters; a text already within the limit comes back unchanged.
std::string cut(std::string text, std::size_t limit) {
  if (text.size() > limit) text.resize(limit);
  return text;
}

// printf into a reason text, cut like a fixed buffer would cut it.
__attribute__((format(printf, 2, 3))) std::string reason(std::size_t limit, const char* format, ...) {
  // One byte more than the limit leaves room for the terminator, so a limit of 479 gives a
  // 480-byte buffer. The vector starts zeroed, so the returned text is terminated even if
  // formatting writes nothing.
  std::vector<char> buffer(limit + 1);
  va_list args;
  va_start(args, format);
  vformat_clipped(buffer.data(), buffer.size(), format, args);
  va_end(args);
  return buffer.data();
}

// The test file's name in the temporary folder; empty when there is no folder.
os_string test_path(const char* extension) {
  os_string folder;
  if (!temporary_folder(&folder)) return {};
  // The process id keeps two probes running at once from sharing a file, and the extension
  // separates the two tests of one probe. The name is plain ASCII, so the next line can convert it
  // character by character to whatever character type os_string uses.
  std::string name = "vortaline-prova-" + std::to_string(current_process_id()) + ".parcial." + extension;
  os_string path = folder + os_string(name.begin(), name.end());
  if (path.size() > test_path_limit) path.resize(test_path_limit);
  return path;
}

// Names the test file as the job's temporary file, so that it does not survive a crash.
void begin_test_file(job_control& job, const os_string& path) {
  probe_mode.store(true);
  // The path is registered before anything creates the file, so there is no moment when the file
  // exists without the job knowing it. The delete that follows removes a leftover of the same
  // name.
  job.set_cleanup_path(path);
  delete_file(path.c_str());
}

// Undoes begin_test_file. The file is deleted while it is still the job's cleanup path, and only
// then is the path forgotten. Since this also clears the recorded error, callers read the error
// message and the file size before calling it.
void end_test_file(job_control& job, const os_string& path) {
  delete_file(path.c_str());
  job.clear_cleanup_path();
  clear_pending_error();
  probe_mode.store(false);
}

// The test encode's outcome when every step succeeded: the file must hold data.
probe_test written_test(const os_string& path) {
  probe_test test;
  // The comparison is strict: a file of exactly 200 bytes fails and one of 201 passes. file_size
  // gives 0 for an unreadable file, so a missing file fails as well.
  test.ok = file_size(path.c_str()) > test_file_minimum;
  if (!test.ok) test.reason = nothing_written_reason;
  return test;
}

// The steps of the H.264 test encode; 0 or the recorded error.
int run_h264_test(const os_string& path) {
  // The writer is local, so it is destroyed on every return path, before the caller measures or
  // deletes the file.
  std::unique_ptr<sink_writer> writer;
  if (int e = create_mp4_writer(path, false, &writer)) return e;
  media_type output;
  if (int e = make_h264_type(test_width, test_height, test_fps, 1, test_bitrate, 0, 1, 1, &output)) return e;
  std::uint32_t stream = 0;
  hresult hr = writer->add_stream(output, &stream);
  if (failed(hr)) return encoder_failure(hr, true, "prova: registrar a trilha");
  media_type params;
  if (int e = make_h264_params(test_bitrate, test_fps, &params)) return e;
  media_type input;
  input.set_guid(media_key::major_type, media_guids::major_video);
  input.set_guid(media_key::subtype, media_guids::video_nv12);
  // Size and ratios are packed as two 32-bit halves, the first value in the upper one: width over
  // height here, numerator over denominator below. The cast must come before the shift, which
  // would otherwise be made on a 32-bit value.
  input.set_u64(media_key::frame_size, static_cast<std::uint64_t>(test_width) << 32 | test_height);
  input.set_u64(media_key::frame_rate, static_cast<std::uint64_t>(test_fps) << 32 | 1);
  input.set_u64(media_key::pixel_aspect_ratio, static_cast<std::uint64_t>(1) << 32 | 1);
  input.set_u32(media_key::interlace_mode, 2);
  hr = writer->set_input_media_type(stream, input, &params);
  if (failed(hr)) return encoder_failure(hr, true, "prova: ligar a entrada");
  hr = writer->begin_writing();
  if (failed(hr)) return encoder_failure(hr, true, "prova: iniciar");
  constexpr std::uint32_t luma = test_width * test_height;
  // NV12 has a full-size luma plane and then interleaved chroma of half that size: 12288 + 6144 =
  // 18432 bytes here.
  constexpr std::uint32_t size = luma * 3 / 2;
  for (int n = 0; n < test_frames; ++n) {
    // Each picture gets its own buffer, because the writer may still refer to earlier ones after
    // write_sample returns. In the steps below the first failure skips the rest and is reported
    // once at the end of the loop.
    std::shared_ptr<media_buffer> buffer;
    std::unique_ptr<media_sample> sample;
    std::uint8_t* bytes = nullptr;
    hr = create_memory_buffer(size, &buffer);
    if (!failed(hr)) hr = buffer->lock(&bytes, nullptr, nullptr);
    if (!failed(hr)) {
      // The grey level rises by 4 per picture, from 60 to 176, so it stays within a byte and no
      // two pictures are equal. Chroma at 128 is neutral, without colour.
      std::memset(bytes, 60 + 4 * n, luma);
      std::memset(bytes + luma, 128, size - luma);
      buffer->unlock();
      // A new memory buffer counts as empty until its length is set, however many bytes were
      // written into it.
      hr = buffer->set_current_length(size);
    }
    if (!failed(hr)) hr = create_sample(&sample);
    if (!failed(hr)) hr = sample->add_buffer(buffer);
    if (!failed(hr)) {
      // Times are in units of 100 ns. Multiplying before dividing keeps rounding from adding up:
      // pictures 1, 2 and 3 start at 333333, 666666 and 1000000, whereas adding up the rounded
      // duration would give 999999 for the third.
      sample->set_sample_time(static_cast<std::int64_t>(n) * 10000000 / test_fps);
      sample->set_sample_duration(333333);
      hr = writer->write_sample(stream, *sample);
    }
    if (failed(hr)) return encoder_failure(hr, true, "prova: gravar quadro");
  }
  // Finalizing completes the file, so its size means something only after this succeeds. A failure
  // here is recorded under its own error code instead of going through encoder_failure.
  hr = writer->finalize();
  if (failed(hr)) return record_error(err_saida_nao_gravou, hr, "prova: fechar");
  return 0;
}

}  // namespace

std::string probe_system::windows_version() { return windows_version_text(); }
bool probe_system::n_edition() { return is_n_edition(); }
const char* probe_system::hint() { return platform_hint(); }
int probe_system::start_media_platform() { return require_media_platform(); }
bool probe_system::mp4_writer() { return mp4_writer_available(); }
bool probe_system::listed(const guid& category, const guid& major, const guid& subtype, transform_match match) {
  return transform_listed(category, major, subtype, match);
}
probe_test probe_system::h264_test() { return h264_test_encode(job_); }
probe_test probe_system::aac_test(std::uint32_t channels) { return aac_test_encode(job_, channels); }
int probe_system::image_factory_for_probe(std::unique_ptr<image_factory>* factory) {
  return require_image_factory(factory);
}

// Runs the encode and judges it by the resulting file. Without a temporary folder it returns
// before begin_test_file, so there is nothing to undo; after that call both outcomes pass through
// end_test_file.
probe_test h264_test_encode(job_control& job) {
  probe_test test;
  os_string path = test_path("mp4");
  if (path.empty()) {
    test.reason = no_test_folder_reason;
    return test;
  }
  begin_test_file(job, path);
  if (run_h264_test(path) == 0) {
    test = written_test(path);
  } else {
    // The error is copied now because end_test_file clears it. The HRESULT is padded to eight
    // digits, so 5 would read 0x00000005, and it counts towards the limit along with the message.
    error_record e = current_error();
    test.reason = reason(probe_media_reason_limit, "%s [HRESULT 0x%08" PRIX32 "]", e.message, e.hresult);
  }
  end_test_file(job, path);
  return test;
}

probe_test aac_test_encode(job_control& job, std::uint32_t channels) {
  probe_test test;
  os_string path = test_path("m4a");
  if (path.empty()) {
    test.reason = no_test_folder_reason;
    return test;
  }
  begin_test_file(job, path);
  // One second of a saw tooth from -1000 to 980, the same in every channel.
  const std::size_t length = static_cast<std::size_t>(channels) * test_rate * 2;
  // The length is in bytes and the array in 16-bit samples, hence the half: stereo takes 176400
  // bytes, or 88200 samples.
  std::unique_ptr<std::int16_t[]> pcm(new (std::nothrow) std::int16_t[length / 2]());
  if (pcm) {
    // The pattern repeats every 100 samples, which at 44100 Hz is a tone of 441 Hz.
    for (std::uint32_t k = 0; k < test_rate; ++k)
      for (std::uint32_t c = 0; c < channels; ++c)
        pcm[k * channels + c] = static_cast<std::int16_t>(static_cast<int>(k % 100) * 20 - 1000);
    if (encode_pcm_to_aac(job, path, reinterpret_cast<const std::uint8_t*>(pcm.get()), length, test_rate, channels, test_kbps,
                          false) == 0) {
      test = written_test(path);
    } else {
      test.reason = cut(current_error().message, probe_media_reason_limit);
    }
  }
  end_test_file(job, path);
  return test;
}

probe_result run_probe(probe_system& system) {
  const system_texts& texts = platform_texts();
  probe_result r;
  r.windows = cut(system.windows_version(), probe_version_limit);
  r.edicao_n = system.n_edition();
  // Stays true when the media platform does not start, so the picture part below never reports
  // HEIC as ready without a known HEVC decoder.
  bool hevc_missing = true;

  if (system.start_media_platform() != 0) {
    r.motivo_media_foundation = cut(current_error().message, probe_media_reason_limit);
    clear_pending_error();
  } else {
    r.media_foundation = true;
    r.mp4 = system.mp4_writer();
    using namespace media_guids;
    // Decoders are matched by the type they take in, encoders further down by the type they put
    // out.
    r.h264_decodifica = system.listed(transform_video_decoder, major_video, video_h264, transform_match::input);
    r.hevc_decodifica = system.listed(transform_video_decoder, major_video, video_hevc, transform_match::input);
    r.aac_decodifica = system.listed(transform_audio_decoder, major_audio, audio_aac, transform_match::input);
    r.wma_decodifica =
        system.listed(transform_audio_decoder, major_audio, media_subtype(wma_standard_tag), transform_match::input) ||
        system.listed(transform_audio_decoder, major_audio, media_subtype(wma_professional_tag), transform_match::input);
    bool h264_encoder = system.listed(transform_video_encoder, major_video, video_h264, transform_match::output);
    bool aac_encoder = system.listed(transform_audio_encoder, major_audio, audio_aac, transform_match::output);
    hevc_missing = !r.hevc_decodifica;
    r.quadros_previa = r.h264_decodifica;

    // Both test encodes write an MP4 file, so without the writer neither is tried and both get the
    // same reason. An encoder that is not listed is not tried either.
    if (r.mp4) {
      if (h264_encoder) {
        probe_test t = system.h264_test();
        r.h264_codifica = t.ok;
        r.motivo_h264_codifica = cut(t.reason, probe_media_reason_limit);
      } else {
        r.motivo_h264_codifica =
            reason(probe_media_reason_limit, texts.probe_no_h264_encoder, system.hint());
      }
      if (aac_encoder) {
        probe_test stereo = system.aac_test(2);
        r.aac_codifica = stereo.ok;
        r.motivo_aac_codifica = cut(stereo.reason, probe_media_reason_limit);
        // Mono is tried only once stereo works; otherwise its flag stays false and its reason
        // empty, and the stereo reason stands for both.
        if (stereo.ok) {
          probe_test mono = system.aac_test(1);
          r.aac_codifica_mono = mono.ok;
          r.motivo_aac_mono = cut(mono.reason, probe_media_reason_limit);
        }
      } else {
        r.motivo_aac_codifica =
            reason(probe_media_reason_limit, texts.probe_no_aac_encoder, system.hint());
      }
    } else {
      r.motivo_h264_codifica = reason(probe_media_reason_limit, texts.probe_no_mp4_writer, system.hint());
      r.motivo_aac_codifica = r.motivo_h264_codifica;
    }
    if (!r.h264_decodifica)
      r.motivo_h264_decodifica =
          reason(probe_media_reason_limit, texts.probe_no_h264_decoder, system.hint());
    if (!r.wma_decodifica)
      r.motivo_wma = reason(probe_media_reason_limit, texts.probe_no_wma_decoder, system.hint());
    if (hevc_missing) r.motivo_hevc = texts.probe_no_hevc_decoder;
  }

  // Pictures are probed even when the media platform failed to start, since they depend on a
  // separate factory.
  std::unique_ptr<image_factory> factory;
  if (system.image_factory_for_probe(&factory) != 0) {
    r.motivo_wic = cut(current_error().message, probe_picture_reason_limit);
    clear_pending_error();
  } else {
    r.wic = true;
    std::vector<guid> containers;
    // If the list cannot be read, the three format flags stay false and the HEIC reason below is
    // the one for a missing HEIF decoder.
    if (!failed(factory->decoder_containers(&containers))) {
      for (const guid& g : containers) {
        r.wic_tiff = r.wic_tiff || g == image_guids::container_tiff;
        r.wic_heic = r.wic_heic || g == image_guids::container_heif;
        r.wic_webp = r.wic_webp || g == image_guids::container_webp;
      }
    }
    if (!r.wic_heic)
      r.motivo_heic = cut(texts.probe_no_heif, probe_picture_reason_limit);
    else if (hevc_missing)
      r.motivo_heic = cut(texts.probe_heif_without_hevc, probe_picture_reason_limit);
    // A HEIF container decoder alone is not enough: the pictures inside need the HEVC decoder too.
    r.wic_heic_pronto = r.wic_heic && !hevc_missing;
  }
  return r;
}

// Every boolean brings its own trailing comma, so the closing "fim" member must stay last, as it
// is the one written without a comma.
void probe_json(const probe_result& r, json_builder& json) {
  auto boolean = [&json](const char* key, bool value) { json_appendf(json, "\"%s\":%s,", key, value ? "true" : "false"); };
  json_append(json, "{\"protocolo\":1,");
  json_field_string(json, "versao", version_text);
  json_field_string(json, "windows", r.windows.c_str());
  boolean("edicaoN", r.edicao_n);
  boolean("mediaFoundation", r.media_foundation);
  boolean("mp4", r.mp4);
  boolean("h264Codifica", r.h264_codifica);
  boolean("h264Decodifica", r.h264_decodifica);
  boolean("hevcDecodifica", r.hevc_decodifica);
  boolean("aacCodifica", r.aac_codifica);
  boolean("aacCodificaMono", r.aac_codifica_mono);
  boolean("aacDecodifica", r.aac_decodifica);
  boolean("wic", r.wic);
  boolean("wicTiff", r.wic_tiff);
  boolean("wicHeic", r.wic_heic);
  boolean("wicHeicPronto", r.wic_heic_pronto);
  boolean("wmaDecodifica", r.wma_decodifica);
  boolean("wicWebp", r.wic_webp);
  boolean("quadrosPrevia", r.quadros_previa);
  json_field_string(json, "motivoMediaFoundation", r.motivo_media_foundation.c_str());
  json_field_string(json, "motivoH264Codifica", r.motivo_h264_codifica.c_str());
  json_field_string(json, "motivoH264Decodifica", r.motivo_h264_decodifica.c_str());
  json_field_string(json, "motivoHevc", r.motivo_hevc.c_str());
  json_field_string(json, "motivoAacCodifica", r.motivo_aac_codifica.c_str());
  json_field_string(json, "motivoAacMono", r.motivo_aac_mono.c_str());
  json_field_string(json, "motivoWic", r.motivo_wic.c_str());
  json_field_string(json, "motivoHeic", r.motivo_heic.c_str());
  json_field_string(json, "motivoWma", r.motivo_wma.c_str());
  json_append(json, "\"fim\":true}");
}

}  // namespace vortaline::media
