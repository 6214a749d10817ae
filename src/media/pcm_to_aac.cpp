/*
 * Feeds PCM from memory to a sink writer that encodes it as AAC. The outermost function makes the
 * writer, the middle one sets up the stream and finalises the file, and the innermost one cuts the
 * PCM into timed samples. An error at any stage returns at once without finalising, and the
 * caller's PCM must stay readable until the bytes concerned are reported as consumed.
 */
#include "media/pcm_to_aac.h"

#include <cstring>

#include "media/encoder_blocks.h"
#include "media/errors.h"
#include "media/job.h"
#include "media/protocol.h"
#include "media/system_texts.h"

namespace vortaline::media {

int write_pcm_samples(job_control& job, sink_writer& writer, std::uint32_t stream, const std::uint8_t* pcm, std::uint64_t length,
                      std::uint32_t rate, std::uint32_t channels, bool show_progress, double& last_progress,
                      const pcm_consumed& consumed) {
  // Bytes in one second of 16-bit audio: 48000 Hz with 2 channels gives 192000. A zero rate or
  // channel count is refused below, since the loop would never advance and the duration would
  // divide by zero.
  const std::uint64_t chunk = static_cast<std::uint64_t>(rate) * channels * 2;
  if (chunk == 0) return record_error(err_interno, e_invalidarg, "falha ao preparar o áudio");
  std::int64_t timestamp = 0;
  std::uint64_t written = 0;
  // An empty input skips the loop and returns 0 with no sample written.
  while (written < length) {
    if (int stop = job.check_stop()) return stop;
    const std::uint64_t n = length - written < chunk ? length - written : chunk;
    std::shared_ptr<media_buffer> buffer;
    hresult hr = create_memory_buffer(static_cast<std::uint32_t>(n), &buffer);
    if (failed(hr) || !buffer) return record_error(err_interno, failed(hr) ? hr : e_outofmemory, "memória insuficiente para o áudio");
    std::uint8_t* bytes = nullptr;
    hr = buffer->lock(&bytes, nullptr, nullptr);
    if (failed(hr)) return record_error(err_interno, hr, "falha ao preparar o áudio");
    std::memcpy(bytes, pcm + written, static_cast<std::size_t>(n));
    buffer->unlock();
    buffer->set_current_length(static_cast<std::uint32_t>(n));
    std::unique_ptr<media_sample> sample;
    hr = create_sample(&sample);
    if (failed(hr) || !sample) return record_error(err_interno, failed(hr) ? hr : e_outofmemory, "falha ao criar a amostra de áudio");
    sample->add_buffer(std::move(buffer));
    // In 100-ns units: a full chunk lasts 10000000, and a last piece of 96000 bytes out of 192000
    // lasts 5000000. Each sample starts where the previous one ended.
    const auto duration = static_cast<std::int64_t>(static_cast<double>(n) / static_cast<double>(chunk) * 10000000.0);
    sample->set_sample_time(timestamp);
    sample->set_sample_duration(duration);
    hr = writer.write_sample(stream, *sample);
    sample.reset();
    if (failed(hr)) return encoder_failure(hr, false, "ao gravar o áudio");
    written += n;
    // Called once the writer has accepted the sample. The bytes were copied into the sample's own
    // buffer, so the source up to `written` is not read again here.
    if (consumed) consumed(written);
    if (show_progress) {
      double progress = static_cast<double>(written) / static_cast<double>(length);
      // Capped below 1 because the file still has to be finalised after the last sample. The last
      // step may go unprinted: from 0.996 to 0.999 is less than 0.004.
      if (progress > 0.999) progress = 0.999;
      if (progress - last_progress >= 0.004) {
        last_progress = progress;
        print_line("p %.3f", progress);
      }
    }
    timestamp += duration;
  }
  return 0;
}

int encode_pcm_with_writer(job_control& job, sink_writer& writer, const std::uint8_t* pcm, std::uint64_t length, std::uint32_t rate,
                           std::uint32_t channels, std::uint32_t kbps, bool show_progress, const pcm_consumed& consumed) {
  media_type aac;
  if (int e = make_aac_type(rate, channels, kbps, &aac)) return e;
  std::uint32_t stream = 0;
  // The order matters: the AAC stream yields the index that the PCM input type is attached to, and
  // both must be set before writing begins.
  hresult hr = writer.add_stream(aac, &stream);
  if (failed(hr)) return encoder_failure(hr, false, "ao registrar a trilha de áudio");
  media_type pcm_type;
  if (int e = make_pcm_type(rate, channels, &pcm_type)) return e;
  hr = writer.set_input_media_type(stream, pcm_type, nullptr);
  if (failed(hr)) return encoder_failure(hr, false, "ao ligar o áudio PCM ao codificador");
  hr = writer.begin_writing();
  if (failed(hr)) return encoder_failure(hr, false, "ao iniciar a gravação");
  if (show_progress) print_line("p 0.000");
  // Matches the "p 0.000" line just printed, so the next line appears at 0.004 or later.
  double last_progress = 0;
  if (int e = write_pcm_samples(job, writer, stream, pcm, length, rate, channels, show_progress, last_progress, consumed))
    return e;
  // Reached only when all samples were accepted. A failure here is reported as an output that
  // could not be written, not as an encoder failure.
  hr = writer.finalize();
  if (failed(hr)) return record_error(err_saida_nao_gravou, hr, "%s", platform_texts().audio_not_closed);
  return 0;
}

int encode_pcm_to_aac(job_control& job, const os_string& path, const std::uint8_t* pcm, std::uint64_t length, std::uint32_t rate,
                      std::uint32_t channels, std::uint32_t kbps, bool show_progress, const pcm_consumed& consumed) {
  std::unique_ptr<sink_writer> writer;
  if (int e = create_mp4_writer(path, false, &writer)) return e;
  // Releasing the writer closes the file, on every path.
  return encode_pcm_with_writer(job, *writer, pcm, length, rate, channels, kbps, show_progress, consumed);
}

}  // namespace vortaline::media
