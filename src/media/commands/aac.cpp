// --aac: a 16-bit PCM WAV, mono or stereo at 44100 or 48000 Hz, encoded to AAC in an M4A file.
// The WAV is mapped, not read into the heap: its pages are the file's own and go again once
// the encoder has taken them, so a long recording costs little private memory. The file is
// written under its ".parcial" name, reopened and checked against the PCM's duration, and moved
// into place.
#include <cmath>

#include "media/commands/registry.h"
#include "media/encoder_blocks.h"
#include "media/errors.h"
#include "media/job.h"
#include "media/mapped_file.h"
#include "media/media_info.h"
#include "media/output_file.h"
#include "media/pcm_to_aac.h"
#include "media/protocol.h"
#include "media/system.h"
#include "media/system_texts.h"
#include "media/wav_chunks.h"

namespace vortaline::media {
namespace {

// The written file may differ from the PCM by up to this much before it counts as wrong.
constexpr double duration_tolerance_s = 1.0;

// Maps the input and checks it; 0 with the mapped file and its format, or the recorded error.
int open_wav(const os_string& path, mapped_file& wav, wav_info& info) {
  if (std::uint32_t error = wav.open(path))
    return record_error(err_entrada_ilegivel, hresult_from_win32(error), "não foi possível abrir o WAV de entrada");
  if (wav_refusal refusal = check_wav_size(wav.size()); refusal != wav_refusal::none)
    return record_error(err_entrada_ilegivel, 0, "%s", wav_refusal_message(refusal));
  if (wav.map() != 0) return record_error(err_interno, e_outofmemory, "memória insuficiente para ler o WAV");
  if (wav_refusal refusal = accept_wav(wav.bytes(), &info); refusal != wav_refusal::none)
    return record_error(err_entrada_ilegivel, 0, "%s", wav_refusal_message(refusal));
  return 0;
}

// Reopens what was written: it must read back, hold an audio track, and last as long as the
// PCM within the tolerance.
int verify_written(const os_string& path, double job_duration) {
  source_description written;
  if (describe_source(path, written) != 0) {
    clear_pending_error();
    return record_error(err_saida_reprovada, e_fail, "%s", platform_texts().written_not_readable);
  }
  if (written.audio_stream < 0)
    return record_error(err_saida_reprovada, e_fail, "o arquivo gravado não tem trilha de áudio");
  const double seconds = static_cast<double>(written.duration) / 1e7;
  if (std::fabs(seconds - job_duration) > duration_tolerance_s)
    return record_error(err_saida_reprovada, e_fail, "o arquivo gravado dura %.1f s e o áudio original %.1f s", seconds,
                        job_duration);
  return 0;
}

int encode_wav(job_control& job, const midia_arguments& arguments) {
  mapped_file wav;
  wav_info info;
  if (int e = open_wav(arguments.positional[0], wav, info)) return e;
  const std::uint32_t kbps = aac_bitrate_step(arguments.kbps);
  const double job_duration =
      static_cast<double>(info.data_length) / (static_cast<double>(info.sample_rate) * info.channels * 2);

  const os_string& output = arguments.positional[1];
  const os_string partial = partial_path<os_char>(output);
  if (int e = claim_temporary_file(job, partial, platform_texts().mp4_writer_refused)) return e;
  const std::uint8_t* pcm = wav.bytes().data() + info.data_offset;
  int result = encode_pcm_to_aac(job, partial, pcm, info.data_length, info.sample_rate, info.channels, kbps, true,
                                 [&](std::uint64_t taken) { wav.release_before(info.data_offset + taken); });
  if (!result) result = verify_written(partial, job_duration);
  if (!result) result = commit_output(job, partial, output);
  if (result) {
    job.delete_cleanup_file();
    job.clear_cleanup_path();
    return result;
  }
  print_line("p 1.000");
  print_line("ok bytes=%llu duracao=%.3f kbps=%u canais=%u taxa=%u",
             static_cast<unsigned long long>(file_size(output.c_str())), job_duration, kbps, info.channels,
             info.sample_rate);
  return 0;
}

// --kbps present (its default of 96 does not count).
bool aac_options(const midia_arguments& a) { return a.kbps_present; }

}  // namespace

const command_row& aac_command() {
  static constexpr command_row row{
    .command = VORTALINE_OS_TEXT("--aac"),
    .positional = 2,
    .condition = aac_options,
    .default_limit_s = 21600,
    .handler = encode_wav,
    .usage = "--aac <entrada.wav> <saida.m4a> --kbps N",
    .needs_media_platform = true,
    .output_argument = 1,
  };
  return row;
}

}  // namespace vortaline::media
