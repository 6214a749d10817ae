// --decodificar-audio: the first audio track of a media file decoded into a 16-bit PCM WAV file
// with the asked channel count and sample rate, written under its ".parcial" name, checked
// against the file's duration and moved into place.
#include <cmath>

#include "media/commands/registry.h"
#include "media/encoder_blocks.h"
#include "media/errors.h"
#include "media/job.h"
#include "media/media_info.h"
#include "media/output_file.h"
#include "media/output_stream.h"
#include "media/platform/platform.h"
#include "media/platform_start.h"
#include "media/protocol.h"
#include "media/system.h"
#include "media/system_texts.h"
#include "media/wav_file.h"

namespace vortaline::media {
namespace {

// Inclusive bounds, checked in decode_audio. decode_options only demands values of at least 1, so
// three channels pass it and are refused by the handler with err_uso.
constexpr int decode_channels_min = 1;
constexpr int decode_channels_max = 2;
constexpr int decode_rate_min = 8000;
constexpr int decode_rate_max = 192000;

// Asks the reader for nothing but the audio stream, as 16-bit PCM at the asked rate and channels.
int request_pcm(source_reader& reader, std::uint32_t stream, std::uint32_t rate, std::uint32_t channels) {
  // All streams are switched off before the wanted one is switched on, so read_sample does not
  // decode video or other tracks. Each step runs only if the one before succeeded, and `hr` keeps
  // the first failure for the error choice below.
  hresult hr = reader.set_stream_selection(reader_all_streams, false);
  if (!failed(hr)) hr = reader.set_stream_selection(stream, true);
  if (!failed(hr)) {
    media_type pcm;
    if (int e = make_pcm_type(rate, channels, &pcm)) return e;
    hr = reader.set_current_media_type(stream, pcm);
  }
  if (!failed(hr)) return 0;
  // These two codes mean that no decoder can turn the track into the asked PCM; any other failure
  // is reported as an unreadable input.
  if (hr == mf_e_topo_codec_not_found || hr == mf_e_invalidmediatype)
    return record_error(err_sem_decodificador, hr, platform_texts().wma_without_decoder, platform_hint());
  return record_error(err_entrada_ilegivel, hr, "%s", platform_texts().audio_not_prepared);
}

// Copies one decoded sample's bytes to the file; 0 or the recorded error.
int append_sample(media_sample& sample, output_stream& file, std::uint64_t& written) {
  std::shared_ptr<media_buffer> buffer;
  // A sample whose buffer cannot be had or locked is skipped without an error and adds nothing to
  // `written`, so it shortens the length that finish_wav compares with the file's duration.
  if (failed(sample.contiguous_buffer(&buffer)) || !buffer) return 0;
  std::uint8_t* bytes = nullptr;
  std::uint32_t length = 0;
  if (failed(buffer->lock(&bytes, nullptr, &length))) return 0;
  int result = 0;
  // Tested before the write, so `written` stays below the limit. finish_wav relies on this when it
  // narrows the count to the 32-bit size fields.
  if (written + length >= wav_data_limit) {
    result = record_error(err_saida_nao_gravou, 0, "o áudio decodificado passa de 4 GB: divida a gravação em partes");
  } else if (length > 0) {
    if (std::uint32_t error = file.write_all(bytes, length))
      result = record_error(err_saida_nao_gravou, hresult_from_win32(error), "não foi possível gravar o WAV de saída");
    else
      written += length;
  }
  // Reached after a refusal or a failed write too, so each successful lock is matched by an
  // unlock.
  buffer->unlock();
  return result;
}

// Reads the audio stream to its end into the file, printing progress against the duration.
int decode_loop(job_control& job, source_reader& reader, std::uint32_t stream, double duration, output_stream& file,
                std::uint64_t& written) {
  double last_progress = 0;
  for (;;) {
    // Asked before each read, so a stop takes effect between two samples and comes back as the
    // result.
    if (int stop = job.check_stop()) return stop;
    std::uint32_t actual = 0, flags = 0;
    std::int64_t timestamp = 0;
    std::unique_ptr<media_sample> sample;
    hresult hr = reader.read_sample(stream, &actual, &flags, &timestamp, &sample);
    // Timestamps count 100 ns units: 25000000 is 2.5 s.
    double seconds = static_cast<double>(timestamp) / 1e7;
    // The reader can report a stream error through the flag while the call itself succeeds; e_fail
    // then stands in as the code.
    if (failed(hr) || (flags & readerf_error))
      return record_error(err_entrada_ilegivel, failed(hr) ? hr : e_fail, "falha ao decodificar o áudio perto de %.1f s",
                          seconds);
    // The WAV header describes a single format for the whole file, so samples in a new format
    // could not follow the ones already written.
    if (flags & readerf_currentmediatypechanged)
      return record_error(err_entrada_ilegivel, e_fail, "o formato do áudio muda no meio do arquivo: não convertido");
    // A successful read may bring no sample, for example at a gap or at the end of the stream.
    if (sample) {
      if (int e = append_sample(*sample, file, written)) return e;
      if (duration > 0) {
        double progress = seconds / duration;
        if (progress < 0) progress = 0;
        // Held below 1 because "p 1.000" is printed only after the file is in place.
        if (progress > 0.999) progress = 0.999;
        // Limits the output to 249 lines at most. With a duration of 100 s, a sample at 0.3 s
        // (0.003) prints nothing and one at 0.5 s (0.005) prints a line.
        if (progress - last_progress >= 0.004) {
          print_line("p %.3f", progress);
          last_progress = progress;
        }
      }
    }
    // Tested after the sample is stored, so data arriving together with the end flag is kept.
    if (flags & readerf_endofstream) return 0;
  }
}

// The length check and the two size fields of a complete decode.
int finish_wav(output_stream& file, std::uint64_t written, double decoded, double duration) {
  if (written == 0)
    return record_error(err_entrada_ilegivel, 0, "%s", platform_texts().no_audio_samples);
  // A source that gives no duration (0) skips the comparison.
  if (duration > 0 && !decoded_length_fits(decoded, duration))
    return record_error(err_saida_reprovada, 0, "o áudio decodificado dura %.1f s e o arquivo %.1f s", decoded, duration);
  // The RIFF size counts everything after its own field: 36 header bytes plus the data. For 176400
  // bytes of audio the fields become 176436 and 176400.
  auto riff = wav_size_field(static_cast<std::uint32_t>(written + 36));
  auto data = wav_size_field(static_cast<std::uint32_t>(written));
  std::uint32_t error = file.write_at(wav_riff_size_offset, riff.data(), riff.size());
  if (!error) error = file.write_at(wav_data_size_offset, data.data(), data.size());
  if (error) return record_error(err_saida_nao_gravou, hresult_from_win32(error), "não foi possível fechar o WAV de saída");
  return 0;
}

// The handler: the audio decoded into the ".parcial" file, checked, sized and moved into place.
int decode_audio(job_control& job, const midia_arguments& arguments) {
  if (int e = require_media_platform()) return e;
  const int channels = arguments.canais;
  const int rate = arguments.taxa;
  if (channels < decode_channels_min || channels > decode_channels_max || rate < decode_rate_min || rate > decode_rate_max)
    return record_error(err_uso, 0, "canais (1 ou 2) ou taxa de amostragem fora do que este conversor grava");
  source_description source;
  if (int e = describe_source(arguments.positional[0], source, source_purpose::audio)) return e;
  const double duration_s = static_cast<double>(source.duration) / 1e7;
  if (source.audio_stream < 0) return record_error(err_sem_trilha, 0, "o arquivo não tem trilha de áudio");
  const auto stream = static_cast<std::uint32_t>(source.audio_stream);
  // Settled before the output is touched, so a missing decoder leaves no temporary file behind.
  if (int e = request_pcm(*source.reader, stream, static_cast<std::uint32_t>(rate), static_cast<std::uint32_t>(channels)))
    return e;

  const os_string& output = arguments.positional[1];
  os_string partial = partial_path<os_char>(output);
  // Once this succeeds the job knows the temporary file, and every failure further down must
  // delete it and clear the path.
  if (int e = claim_temporary_file(job, partial, "não foi possível criar o WAV de saída")) return e;
  output_stream file;
  if (std::uint32_t error = file.create(partial)) {
    job.delete_cleanup_file();
    job.clear_cleanup_path();
    return record_error(err_saida_nao_gravou, hresult_from_win32(error), "não foi possível criar o WAV de saída");
  }
  int result = 0;
  // The data length is not known yet, so the header goes out with 0 and finish_wav fills in both
  // size fields at the end.
  auto header = wav_header(static_cast<std::uint16_t>(channels), static_cast<std::uint32_t>(rate), 0);
  if (std::uint32_t error = file.write_all(header.data(), header.size()))
    result = record_error(err_saida_nao_gravou, hresult_from_win32(error), "não foi possível gravar o WAV de saída");
  print_line("p 0.000");
  std::uint64_t written = 0;
  if (!result) result = decode_loop(job, *source.reader, stream, duration_s, file, written);
  // Bytes divided by bytes per second, at 2 bytes per sample: 576000 bytes at 48000 Hz stereo
  // (192000 per second) are 3.0 s.
  double decoded = static_cast<double>(written) / (static_cast<double>(rate) * channels * 2);
  if (!result) result = finish_wav(file, written, decoded, duration_s);
  // Closed on success and failure alike, before the file is moved or deleted, since Windows can
  // refuse either while a handle is open.
  file.close();
  source.reader.reset();
  if (!result) result = commit_output(job, partial, output);
  // One exit for errors from the header write, the decode, the final checks and the move; the
  // first one is returned, as each step runs only while `result` is 0.
  if (result) {
    job.delete_cleanup_file();
    job.clear_cleanup_path();
    return result;
  }
  print_line("p 1.000");
  print_line("ok bytes=%llu duracao=%.3f canais=%d taxa=%d", static_cast<unsigned long long>(written + wav_header_size),
             decoded, channels, rate);
  return 0;
}

// --canais and --taxa both at least 1.
bool decode_options(const midia_arguments& a) { return a.canais >= 1 && a.taxa >= 1; }

}  // namespace

const command_row& decodificar_audio_command() {
  // The limit of 21600 s is six hours. output_argument is 1 and input_argument keeps its default
  // of 0, so the dispatch refuses an output that is the same file as the input.
  static constexpr command_row row{
    .command = VORTALINE_OS_TEXT("--decodificar-audio"),
    .positional = 2,
    .condition = decode_options,
    .default_limit_s = 21600,
    .handler = decode_audio,
    .usage = "--decodificar-audio <entrada> <saida.wav> --canais N --taxa N",
    .needs_media_platform = true,
    .output_argument = 1,
  };
  return row;
}

}  // namespace vortaline::media
