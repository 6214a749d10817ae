#include "ensaio_commands.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "media/errors.h"
#include "media/job.h"
#include "media/output_file.h"
#include "media/platform_start.h"
#include "media/platform/platform.h"
#include "media/protocol.h"
#include "media/system.h"
#include "media/vault.h"

namespace vortaline::media::ensaio {
namespace {

bool always(const midia_arguments&) { return true; }

int start_partial(job_control& job, const os_string& final_path, os_string& partial) {
  partial = partial_path<os_char>(final_path);
  if (int e = claim_temporary_file(job, partial, "não foi possível criar o arquivo de ensaio")) return e;
  if (!create_small_file(partial))
    return record_error(err_saida_nao_gravou, 0x80070005, "não foi possível gravar «%s»", os_to_utf8(partial).c_str());
  return 0;
}

// A long job that writes a temporary file and stops only through check_stop.
int loop_job(job_control& job, const midia_arguments& a) {
  os_string partial;
  if (int e = start_partial(job, a.positional[0], partial)) return e;
  for (;;) {
    if (int stop = job.check_stop()) return stop;
    sleep_ms(20);
  }
}

// Writes the output and moves it into place.
int write_job(job_control& job, const midia_arguments& a) {
  os_string partial;
  if (int e = start_partial(job, a.positional[0], partial)) return e;
  if (int e = commit_output(job, partial, a.positional[0])) return e;
  print_line("ok saida=%s", os_to_utf8(a.positional[0]).c_str());
  return 0;
}

// Stuck inside a call that does not return (a read of a pipe nobody writes to).
int stuck_job(job_control& job, const midia_arguments& a) {
  os_string partial;
  if (int e = start_partial(job, a.positional[1], partial)) return e;
  if (!read_to_end(a.positional[0])) return record_error(err_entrada_ilegivel, 0, "leitura falhou");
  print_line("ok");
  return 0;
}

// Records an error with the HRESULT (hexadecimal) and the text repeated --quantas times.
int error_job(job_control&, const midia_arguments& a) {
  std::string hex = os_to_utf8(a.positional[0]);
  unsigned long hr = std::strtoul(hex.c_str(), nullptr, 16);
  std::string text = os_to_utf8(a.positional[1]);
  std::string message;
  for (int i = 0; i < (a.quantas > 0 ? a.quantas : 1); ++i) message += text;
  return record_error(err_interno, static_cast<std::uint32_t>(hr), "%s", message.c_str());
}

// Comes back from its "call" just when the watchdog gives up on it (--altura ms after the grace
// period), records its own error and ends: exactly one of the two may print and set the code.
int race_job(job_control& job, const midia_arguments& a) {
  std::uint64_t until = job.deadline() + deadline_grace_ms + static_cast<std::uint64_t>(a.altura);
  while (tick_ms() <= until) {
  }
  return record_error(err_interno, 0, "o manipulador terminou");
}

// A fault that nothing handles, with a temporary file in place.
int crash_job(job_control& job, const midia_arguments& a) {
  os_string partial;
  if (int e = start_partial(job, a.positional[0], partial)) return e;
  cause_fault();
  return 0;
}

// Brings the media platform up twice and reports what it finds.
int platform_job(job_control&, const midia_arguments&) {
  int first = require_media_platform();
  int second = require_media_platform();
  print_line("carregou %d %d", first, second);
  if (first) return first;
  using namespace media_guids;
  print_line("decodificador-h264 %d", transform_listed(transform_video_decoder, major_video, video_h264, transform_match::input));
  print_line("decodificador-aac %d", transform_listed(transform_audio_decoder, major_audio, audio_aac, transform_match::input));
  print_line("codificador-h264 %d", transform_listed(transform_video_encoder, major_video, video_h264, transform_match::output));
  print_line("codificador-aac %d", transform_listed(transform_audio_encoder, major_audio, audio_aac, transform_match::output));
  print_line("edicao-n %d", is_n_edition() ? 1 : 0);
  print_line("dica %s", platform_hint());
  std::unique_ptr<image_factory> factory;
  int wic = require_image_factory(&factory);
  print_line("imagens %d %d", wic, factory ? 1 : 0);
  return wic;
}

// Opens a source reader and lists its streams and the duration.
int reader_job(job_control&, const midia_arguments& a) {
  if (int e = require_media_platform()) return e;
  std::unique_ptr<source_reader> reader;
  hresult hr = open_source_reader(a.positional[0], {}, &reader);
  if (failed(hr)) return record_error(err_entrada_ilegivel, hr, "não abriu");
  for (std::uint32_t i = 0; i < 64; ++i) {
    media_type t;
    hr = reader->native_media_type(i, 0, &t);
    if (hr == mf_e_invalidstreamnumber) break;
    if (failed(hr)) continue;
    guid major, subtype;
    std::uint32_t channels = 0, rate = 0;
    std::uint64_t size = 0;
    t.get_guid(media_key::major_type, major);
    t.get_guid(media_key::subtype, subtype);
    t.get_u32(media_key::audio_channels, channels);
    t.get_u32(media_key::audio_samples_per_second, rate);
    t.get_u64(media_key::frame_size, size);
    const char* kind = major == media_guids::major_video ? "video" : major == media_guids::major_audio ? "audio" : "outro";
    print_line("fluxo %u %s %08lx %u %u %llu", i, kind, static_cast<unsigned long>(subtype.data1), channels, rate,
               static_cast<unsigned long long>(size));
  }
  std::uint64_t duration = 0;
  if (reader->duration(&duration) == s_ok) print_line("duracao %.3f", static_cast<double>(duration) / 1e7);
  return 0;
}

// "--proteger" with an entropy other than the build's: its blobs must not open in the real program.
int protect_other_entropy(job_control&, const midia_arguments&) {
  static const std::uint8_t other[17] = {'o', 'u', 't', 'r', 'a', '-', 'e', 'n', 't', 'r', 'o', 'p', 'i', 'a', '.', '1', '7'};
  return run_vault(vault_direction::protect, other);
}

// "--proteger" as soon as the file `path` exists, so that several runs waiting for it reach the
// vault within microseconds of one another (they spin rather than sleep).
int protect_on_signal(job_control&, const midia_arguments& a) {
  while (!read_to_end(a.positional[0])) {
  }
  return run_vault(vault_direction::protect, vault_entropy());
}

// Seeks the first audio stream to --inicio-ms and prints the time stamp and length of the next
// sample, then the stream's language.
int seek_job(job_control&, const midia_arguments& a) {
  if (int e = require_media_platform()) return e;
  std::unique_ptr<source_reader> reader;
  hresult hr = open_source_reader(a.positional[0], {}, &reader);
  if (failed(hr)) return record_error(err_entrada_ilegivel, hr, "não abriu");
  hr = reader->set_current_position(static_cast<std::int64_t>(a.inicio_ms) * 10000);
  if (failed(hr)) return record_error(err_entrada_ilegivel, hr, "não buscou");
  std::uint32_t flags = 0;
  std::int64_t time = 0;
  std::unique_ptr<media_sample> sample;
  hr = reader->read_sample(reader_first_audio_stream, nullptr, &flags, &time, &sample);
  if (failed(hr) || !sample) return record_error(err_entrada_ilegivel, hr, "não leu (flags %u)", flags);
  std::shared_ptr<media_buffer> buffer;
  hr = sample->contiguous_buffer(&buffer);
  if (failed(hr)) return record_error(err_entrada_ilegivel, hr, "sem buffer");
  print_line("amostra %.3f %u", static_cast<double>(time) / 1e7, buffer->current_length() > 0 ? 1u : 0u);
  std::string language = "?";
  hr = reader->stream_language(reader_first_audio_stream, &language);
  print_line("idioma %08lx [%s]", static_cast<unsigned long>(hr), language.c_str());
  return 0;
}

// Asks the first video stream for NV12 stated progressive, RGB32, NV12 at half size and plain NV12,
// and prints each answer; then
// reads it as NV12 and prints the count of pictures, the first time stamp, the delivered size and
// whether the buffers have a 2-D form.
int picture_job(job_control& job, const midia_arguments& a) {
  if (int e = require_media_platform()) return e;
  std::unique_ptr<source_reader> reader;
  hresult hr = open_source_reader(a.positional[0], {}, &reader);
  if (failed(hr)) return record_error(err_entrada_ilegivel, hr, "não abriu");
  media_type native;
  hr = reader->native_media_type(reader_first_video_stream, 0, &native);
  if (failed(hr)) return record_error(err_sem_trilha, hr, "sem vídeo");
  std::uint64_t size = 0;
  native.get_u64(media_key::frame_size, size);
  struct ask {
    const char* name;
    guid subtype;
    std::uint64_t size;
    bool progressive;  // states MF_MT_INTERLACE_MODE 2
  };
  const std::uint64_t half = ((size >> 33) << 32) | ((size & 0xFFFFFFFFu) >> 1);
  const ask asks[] = {{"nv12-progressivo", media_guids::video_nv12, 0, true},
                      {"rgb32", media_guids::video_rgb32, 0, false},
                      {"nv12-metade", media_guids::video_nv12, half, false},
                      {"nv12", media_guids::video_nv12, 0, false}};
  for (const auto& k : asks) {
    media_type t;
    t.set_guid(media_key::major_type, media_guids::major_video);
    t.set_guid(media_key::subtype, k.subtype);
    if (k.progressive) t.set_u32(media_key::interlace_mode, 2);
    if (k.size) t.set_u64(media_key::frame_size, k.size);
    print_line("%s %08lx", k.name, static_cast<unsigned long>(reader->set_current_media_type(reader_first_video_stream, t)));
  }
  media_type current;
  reader->current_media_type(reader_first_video_stream, &current);
  std::uint64_t delivered = 0;
  current.get_u64(media_key::frame_size, delivered);
  int pictures = 0, two_d = 0;
  std::int64_t first = -1;
  for (;;) {
    if (int stop = job.check_stop()) return stop;
    std::uint32_t flags = 0;
    std::int64_t time = 0;
    std::unique_ptr<media_sample> sample;
    hr = reader->read_sample(reader_first_video_stream, nullptr, &flags, &time, &sample);
    if (failed(hr) || (flags & readerf_error)) return record_error(err_entrada_ilegivel, hr, "leitura falhou");
    if (sample) {
      if (first < 0) first = time;
      ++pictures;
      std::shared_ptr<media_buffer> buffer;
      std::uint8_t* scan0 = nullptr;
      std::int32_t pitch = 0;
      if (sample->contiguous_buffer(&buffer) == s_ok && buffer->lock_2d(&scan0, &pitch) == s_ok) {
        ++two_d;
        buffer->unlock_2d();
      }
    }
    if (flags & readerf_endofstream) break;
  }
  print_line("quadros %d primeiro %.3f tamanho %llux%llu 2d %d", pictures, static_cast<double>(first) / 1e7,
             static_cast<unsigned long long>(delivered >> 32), static_cast<unsigned long long>(delivered & 0xFFFFFFFFu),
             two_d);
  return 0;
}

const command_row rows[] = {
    {VORTALINE_OS_TEXT("--ensaio-imagem"), 1, always, 120, picture_job},
    {VORTALINE_OS_TEXT("--ensaio-busca"), 1, always, 60, seek_job},
    {VORTALINE_OS_TEXT("--ensaio-plataforma"), 0, always, 60, platform_job},
    {VORTALINE_OS_TEXT("--ensaio-leitor"), 1, always, 60, reader_job},
    {VORTALINE_OS_TEXT("--ensaio-laco"), 1, always, 60, loop_job},
    {VORTALINE_OS_TEXT("--ensaio-gravar"), 1, always, 60, write_job},
    {VORTALINE_OS_TEXT("--ensaio-travar"), 2, always, 60, stuck_job},
    {VORTALINE_OS_TEXT("--ensaio-erro"), 2, always, 60, error_job},
    {VORTALINE_OS_TEXT("--ensaio-corrida"), 0, always, 60, race_job},
    {VORTALINE_OS_TEXT("--ensaio-falha"), 1, always, 60, crash_job},
    // Run at once like the real vault commands: no time limit, no threads.
    {.command = VORTALINE_OS_TEXT("--ensaio-proteger-outra-entropia"), .positional = 0, .condition = always,
     .default_limit_s = 0, .handler = protect_other_entropy, .immediate = true},
    {.command = VORTALINE_OS_TEXT("--ensaio-proteger-ao-sinal"), .positional = 1, .condition = always,
     .default_limit_s = 0, .handler = protect_on_signal, .immediate = true},
};

}  // namespace

std::span<const command_row> commands() { return rows; }

}  // namespace vortaline::media::ensaio
