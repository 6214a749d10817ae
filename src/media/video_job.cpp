// The job of "--video": any video the platform decodes, compressed into an MP4 file with one
// H.264 track and, when the input has sound, one AAC track. The reader decodes (and scales) to NV12 and 16-bit
// PCM, the sink writer encodes and multiplexes; pictures go from one to the other untouched,
// and only the audio samples' times are rewritten so that the sound runs without gaps. The
// result is written under its ".parcial" name, reopened and checked, and only then moved into
// place.
#include "media/video_job.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "media/encoder_blocks.h"
#include "media/errors.h"
#include "media/job.h"
#include "media/media_info.h"
#include "media/mp4_rotation.h"
#include "media/output_file.h"
#include "media/platform/platform.h"
#include "media/platform_start.h"
#include "media/protocol.h"
#include "media/system.h"
#include "media/system_texts.h"
#include "media/video_plan.h"

namespace vortaline::media {
namespace {

// The product with 1000 in set_up_writer is made in 32 unsigned bits: 4294967 gives 4294967000,
// which still fits, while 4294968 would wrap round to 704 bits per second.
constexpr std::int32_t largest_kbps_video = 4294967;  // 2^32 - 1 bits per second

// Media times count units of 100 nanoseconds, so 15000000 units are 1.5 s.
double seconds(std::int64_t units) { return static_cast<double>(units) / 1e7; }

// Everything the job settles during set-up and counts while it writes.
struct video_job {
  // References, not copies: the control and the arguments must outlive the job, which
  // run_video_command ensures by building it in an inner block.
  job_control& control;
  const midia_arguments& arguments;
  // Holds the reader that the whole job draws from. It is declared before the writer, so when the
  // job ends the writer is destroyed first.
  source_description source;
  bool has_audio = false;
  std::uint32_t video_stream = 0;
  std::uint32_t audio_stream = 0;
  std::uint32_t rotation = 0;  // degrees, carried into the written track header

  // First the wanted size; request_video replaces it with what the reader really delivers. The
  // H.264 type, the check for a type change and the "ok" line rely on that final value.
  picture_size out;
  frame_rate rate;
  std::uint32_t aspect_num = 1;
  std::uint32_t aspect_den = 1;
  std::uint32_t audio_rate = 0;
  std::uint32_t audio_channels = 0;
  std::uint32_t audio_kbps = 0;
  media_type video_decoded;
  media_type audio_decoded;
  // Bytes in one PCM frame and frames in one second, filled by set_up_writer once the decoded type
  // is known. Without sound both stay 0, and nothing divides by them.
  std::uint32_t block_align = 0;
  std::uint32_t pcm_rate = 0;

  // Null until set_up_writer creates it, and null again once finish has closed the file.
  std::unique_ptr<sink_writer> writer;
  std::uint32_t video_out = 0;
  std::uint32_t audio_out = 0;

  std::uint64_t frames_written = 0;
  std::uint64_t audio_samples_written = 0;
  // The latest end seen on each track, in 100-nanosecond units. Being maxima, they do not step
  // back when a sample ends earlier than one before it.
  std::int64_t video_end_max = 0;
  std::int64_t audio_end_max = 0;
  double last_progress = 0;
  bool video_done = false;
  bool audio_done = true;

  video_job(job_control& c, const midia_arguments& a) : control(c), arguments(a) {}
};

// What the input must have before anything is decoded.
int refuse_input(const video_job& job) {
  // Runs before a stream is selected or a file claimed, so a refusal here leaves nothing to undo.
  const source_description& s = job.source;
  if (s.video_stream < 0) return record_error(err_sem_trilha, 0, "o arquivo não tem trilha de vídeo");
  if (s.width < smallest_video_side || s.height < smallest_video_side)
    return record_error(err_entrada_ilegivel, 0, "o vídeo informa um tamanho impossível (%ux%u)", s.width, s.height);
  // Several sound tracks stop the job, because speech could be lost without anyone noticing;
  // several picture tracks below only earn a warning, and the job goes on with the first.
  if (s.audio_streams > 1 || s.stream_limit_reached)
    return record_error(err_entrada_ilegivel, 0,
                        "o vídeo tem %u trilhas de áudio e só a primeira entraria no arquivo compactado — a fala pode "
                        "estar nas outras. O vídeo não foi compactado: junte as trilhas de áudio em outro programa e "
                        "tente de novo",
                        s.audio_streams);
  if (s.video_streams > 1)
    print_line("aviso trilhas o arquivo tem %u trilhas de vídeo; só a primeira entrou no arquivo compactado",
               s.video_streams);
  return 0;
}

int select_streams(video_job& job) {
  // Everything is switched off first and the wanted tracks are then switched on. sample_loop asks
  // for the next sample of any stream, and a track left selected would be decoded for nothing.
  // Each step runs only if the one before it worked, so a single check at the end covers the
  // chain.
  source_reader& reader = *job.source.reader;
  hresult hr = reader.set_stream_selection(reader_all_streams, false);
  if (!failed(hr)) hr = reader.set_stream_selection(job.video_stream, true);
  if (!failed(hr) && job.has_audio) hr = reader.set_stream_selection(job.audio_stream, true);
  if (failed(hr)) return record_error(err_interno, hr, "%s", platform_texts().tracks_not_selected);
  return 0;
}

int video_reason_error(hresult hr, const char* codec) {
  // The reason goes through "%s" because it is ready text: a percent sign in it must not be read
  // as a format.
  char reason[decoder_reason_capacity];
  video_decoder_reason(codec, reason);
  return record_error(err_sem_decodificador, hr, "%s", reason);
}

// NV12 at the encoded size, scaled by the reader; where it cannot scale, the even source size
// with the source's pixel aspect.
int request_video(video_job& job) {
  // Works in three steps: ask for the wanted size, fall back to the source's own size if that is
  // refused, then read back what the reader settled on. job.out and the aspect must describe the
  // delivered pictures when it returns, since set_up_writer builds the H.264 type from them.
  source_reader& reader = *job.source.reader;
  const source_description& s = job.source;
  media_type nv12;
  nv12.set_guid(media_key::major_type, media_guids::major_video);
  nv12.set_guid(media_key::subtype, media_guids::video_nv12);
  nv12.set_frame_size(job.out);
  nv12.set_rational(media_key::frame_rate, {job.rate.num, job.rate.den});
  nv12.set_rational(media_key::pixel_aspect_ratio, {1, 1});
  nv12.set_u32(media_key::interlace_mode, 2);
  // encoded_size has already stretched the picture to square pixels, so 1:1 holds unless the
  // fallback below keeps the source's shape.
  job.aspect_num = job.aspect_den = 1;
  hresult hr = reader.set_current_media_type(job.video_stream, nv12);
  // These two codes are taken as a refusal of the type itself, so another size is worth a try.
  // Other failures go straight to the report below.
  if (hr == mf_e_invalidmediatype || hr == e_invalidarg) {
    const picture_size original{even_down(s.width), even_down(s.height)};
    // When the even source size is the size just refused, there is no smaller request to undo: hr
    // keeps its failure and is reported below.
    if (!(original == job.out)) {
      nv12.set_frame_size(original);
      nv12.set_rational(media_key::pixel_aspect_ratio, {s.par_num, s.par_den});
      // Unscaled pictures keep the source's pixel shape, so the aspect has to travel into the
      // file; with 1:1 a 4:3 pixel source would play squeezed.
      job.aspect_num = s.par_num;
      job.aspect_den = s.par_den;
      hr = reader.set_current_media_type(job.video_stream, nv12);
      if (!failed(hr)) {
        // The platform text is itself a format with sizes and aspect in it, so it is filled in
        // first and then printed as plain text.
        char text[protocol_line_capacity];
        std::snprintf(text, sizeof text, platform_texts().video_not_reduced, original.width, original.height,
                      s.par_num, s.par_den);
        print_line("aviso reducao %s", text);
      }
    }
    job.out = original;
  }
  if (failed(hr)) {
    // Here the type was refused at both attempts, or no decoder was found, so the user is told
    // about the codec. Other codes count as an unreadable input.
    if (hr == mf_e_topo_codec_not_found || hr == mf_e_invalidmediatype) return video_reason_error(hr, s.video_codec);
    return record_error(err_entrada_ilegivel, hr, platform_texts().video_not_prepared, s.video_codec);
  }
  // The request named only some attributes. The full type read back here is the one that
  // set_up_writer gives the encoder as its input.
  hr = reader.current_media_type(job.video_stream, &job.video_decoded);
  if (failed(hr)) return record_error(err_interno, hr, "falha ao ler o tipo de vídeo decodificado");
  picture_size decoded;
  // The delivered size wins over the requested one, made even for the encoder: 853 becomes 852. A
  // missing size or one with a side below 16 is ignored, and job.out stays as it was.
  if (job.video_decoded.get_frame_size(decoded) == s_ok && decoded.width >= smallest_video_side &&
      decoded.height >= smallest_video_side)
    job.out = {even_down(decoded.width), even_down(decoded.height)};
  rational aspect;
  // A ratio with a zero half says nothing, so the aspect chosen above stays.
  if (job.video_decoded.get_rational(media_key::pixel_aspect_ratio, aspect) == s_ok && aspect.num != 0 &&
      aspect.den != 0) {
    job.aspect_num = aspect.num;
    job.aspect_den = aspect.den;
  }
  return 0;
}

// 16-bit PCM at 48000 or 44100 Hz, mono or stereo. The sound is never dropped to get a result.
int request_audio(video_job& job) {
  // Needs audio_rate and audio_channels, which compress sets just before the call. A failure here
  // ends the whole job.
  source_reader& reader = *job.source.reader;
  media_type pcm;
  if (int e = make_pcm_type(job.audio_rate, job.audio_channels, &pcm)) return e;
  hresult hr = reader.set_current_media_type(job.audio_stream, pcm);
  if (hr == mf_e_topo_codec_not_found || hr == mf_e_invalidmediatype)
    return record_error(err_sem_decodificador, hr, platform_texts().video_audio_without_decoder,
                        job.source.audio_codec);
  if (failed(hr))
    return record_error(err_entrada_ilegivel, hr, platform_texts().video_audio_not_prepared,
                        job.source.audio_codec);
  // set_up_writer needs the complete type: the AAC stream is fed with it, and the size of a PCM
  // frame and the real rate are read from it.
  hr = reader.current_media_type(job.audio_stream, &job.audio_decoded);
  if (failed(hr)) return record_error(err_interno, hr, "falha ao ler o tipo de áudio decodificado");
  return 0;
}

// The writer's streams: H.264 fed with the decoded NV12 type (the rotation travels as an
// attribute into the track header; no pixel is turned), and AAC fed with the decoded PCM.
int set_up_writer(video_job& job, const os_string& partial) {
  // A failure leaves the claimed file to the deletion of run_video_command.
  if (int e = create_mp4_writer(partial, job.arguments.hardware, &job.writer)) return e;
  // The order matters: both tracks are added and given their input types before begin_writing,
  // because the sink writer takes no new streams after that call.
  sink_writer& writer = *job.writer;
  // The cast comes before the product: as a signed number, anything above 2147483 kbit/s would
  // overflow. compress has already refused values beyond largest_kbps_video.
  const std::uint32_t bitrate = static_cast<std::uint32_t>(job.arguments.kbps_video) * 1000u;
  media_type h264;
  if (int e = make_h264_type(job.out.width, job.out.height, job.rate.num, job.rate.den, bitrate, job.rotation,
                             job.aspect_num, job.aspect_den, &h264))
    return e;
  // The index handed back is the writer's own numbering, separate from the reader's; write_one
  // translates between the two.
  if (hresult hr = writer.add_stream(h264, &job.video_out); failed(hr))
    return encoder_failure(hr, true, "ao registrar a trilha de vídeo");
  media_type params;
  // The encoder's parameters take the whole frame rate, such as 30 for 30000/1001, while the type
  // above carries the exact fraction.
  if (int e = make_h264_params(bitrate, job.rate.rounded, &params)) return e;
  // The input type is given the same rotation as the H.264 type, so that both sides of the encoder
  // describe the picture alike.
  if (job.rotation != 0) job.video_decoded.set_u32(media_key::video_rotation, job.rotation);
  if (hresult hr = writer.set_input_media_type(job.video_out, job.video_decoded, &params); failed(hr))
    return encoder_failure(hr, true, "ao ligar o decodificador ao codificador");
  // Without sound the file gets no audio stream at all, and audio_out stays unused.
  if (job.has_audio) {
    media_type aac;
    if (int e = make_aac_type(job.audio_rate, job.audio_channels, job.audio_kbps, &aac)) return e;
    if (hresult hr = writer.add_stream(aac, &job.audio_out); failed(hr))
      return encoder_failure(hr, false, "ao registrar a trilha de áudio");
    if (hresult hr = writer.set_input_media_type(job.audio_out, job.audio_decoded, nullptr); failed(hr))
      return encoder_failure(hr, false, "ao ligar o áudio ao codificador");
  }
  if (hresult hr = writer.begin_writing(); failed(hr)) return encoder_failure(hr, true, "ao iniciar a gravação");
  if (job.has_audio) {
    // A 16-bit sample takes two bytes, so stereo falls back to 4 bytes a frame. The value must not
    // be 0, as retime_audio divides by it.
    if (job.audio_decoded.get_u32(media_key::audio_block_alignment, job.block_align) != s_ok || job.block_align == 0)
      job.block_align = job.audio_channels * 2;
    // The rate the decoder really delivers drives the timeline; the requested one stands in when
    // the type does not state it.
    if (job.audio_decoded.get_u32(media_key::audio_samples_per_second, job.pcm_rate) != s_ok || job.pcm_rate == 0)
      job.pcm_rate = job.audio_rate;
  }
  return 0;
}

// A new type in the middle of the picture: accepted only when it keeps the size and the aspect.
int check_video_type_change(video_job& job) {
  // A type that cannot be read, or one that states neither size nor aspect, counts as unchanged
  // and the job goes on.
  media_type now;
  if (failed(job.source.reader->current_media_type(job.video_stream, &now))) return 0;
  picture_size size;
  std::uint32_t width = job.out.width, height = job.out.height;
  bool differs = false;
  if (now.get_frame_size(size) == s_ok) {
    width = size.width;
    height = size.height;
    // Compared after rounding to even, as job.out was: a delivered width of 853 still matches 852.
    differs = even_down(width) != job.out.width || even_down(height) != job.out.height;
  }
  rational aspect;
  // Cross products compare the ratios without rounding, so 4:3 and 8:6 are equal (4 × 6 = 3 × 8).
  // 64 bits are needed because two 32-bit halves can overflow 32.
  if (now.get_rational(media_key::pixel_aspect_ratio, aspect) == s_ok && aspect.num != 0 && aspect.den != 0)
    differs = differs || static_cast<std::uint64_t>(aspect.num) * job.aspect_den !=
                             static_cast<std::uint64_t>(aspect.den) * job.aspect_num;
  if (!differs) return 0;
  return record_error(err_entrada_ilegivel, e_fail,
                      "o tamanho da imagem muda no meio do vídeo (%ux%u para %ux%u): não compactado", job.out.width,
                      job.out.height, width, height);
}

// Rewrites an audio sample's time and duration from the PCM frames written before it.
void retime_audio(video_job& job, audio_timeline& timeline, media_sample& sample, std::int64_t& time,
                  std::int64_t& duration) {
  // The length in bytes gives the frames: 4096 bytes of 16-bit stereo are 1024 frames, 213333
  // units at 48000 Hz. If the buffer cannot be had the sample counts as 0 frames, gets a duration
  // of 0 and does not move the timeline on.
  std::uint64_t frames = 0;
  std::shared_ptr<media_buffer> buffer;
  if (!failed(sample.contiguous_buffer(&buffer)) && buffer) frames = buffer->current_length() / job.block_align;
  audio_timeline::stamp stamp = timeline.next(time, frames);
  // time and duration are the caller's variables: write_one measures the end of the sound from
  // these new values, not from the decoder's.
  time = stamp.time;
  duration = stamp.duration;
  sample.set_sample_time(time);
  sample.set_sample_duration(duration);
}

// Video keeps the time the reader gave; audio is restamped before it is handed over, since the
// writer takes the time from the sample itself. The counters move only after a successful write,
// so they tell what the writer accepted.
int write_one(video_job& job, audio_timeline& timeline, bool is_video, media_sample& sample, std::int64_t time) {
  std::int64_t duration = 0;
  // An unknown duration counts as 0, so such a frame ends where it starts.
  if (failed(sample.sample_duration(&duration))) duration = 0;
  if (!is_video) retime_audio(job, timeline, sample, time, duration);
  if (hresult hr = job.writer->write_sample(is_video ? job.video_out : job.audio_out, sample); failed(hr))
    return encoder_failure(hr, is_video, "ao gravar uma amostra");
  if (is_video) {
    job.video_end_max = std::max(job.video_end_max, time + duration);
    ++job.frames_written;
    // Progress follows the picture alone. last_progress changes only when a line is printed, so
    // steps too small to show add up until they reach the threshold.
    if (auto progress = progress_to_print(seconds(time), seconds(job.source.duration), job.last_progress)) {
      print_line("p %.3f", *progress);
      job.last_progress = *progress;
    }
  } else {
    job.audio_end_max = std::max(job.audio_end_max, time + duration);
    ++job.audio_samples_written;
  }
  return 0;
}

// Reads every sample of both streams and hands it to the writer.
int sample_loop(video_job& job) {
  // One loop serves both tracks, taking samples in the order the reader delivers them, and ends
  // when each expected track has reported its end. What follows the loop judges whether enough was
  // written to be worth finishing.
  source_reader& reader = *job.source.reader;
  // pcm_rate is 0 when there is no sound; the timeline turns that into 1 and is then not used.
  audio_timeline timeline(job.pcm_rate);
  job.video_done = false;
  // A missing sound track counts as finished from the start; otherwise the loop would wait for an
  // end that does not come.
  job.audio_done = !job.has_audio;
  while (!(job.video_done && job.audio_done)) {
    // Asked before each read, so a stop takes effect within one sample.
    if (int stop = job.control.check_stop()) return stop;
    // Reset on every turn, so that flags or a time from the previous read cannot be taken for this
    // one's.
    std::uint32_t stream = 0, flags = 0;
    std::int64_t time = 0;
    std::unique_ptr<media_sample> sample;
    hresult hr = reader.read_sample(reader_any_stream, &stream, &flags, &time, &sample);
    if (failed(hr)) {
      if (hr == mf_e_topo_codec_not_found) return video_reason_error(hr, job.source.video_codec);
      return record_error(err_entrada_ilegivel, hr, "falha ao decodificar o vídeo perto de %.1f s", seconds(time));
    }
    if (flags & readerf_error)
      return record_error(err_entrada_ilegivel, e_fail, "o arquivo de vídeo está danificado perto de %.1f s",
                          seconds(time));
    const bool is_video = stream == job.video_stream;
    const bool is_audio = job.has_audio && stream == job.audio_stream;
    // A new picture type may be harmless, and check_video_type_change decides. A new sound type
    // ends the job, because block_align and pcm_rate were fixed before the loop and the timeline
    // would be computed with wrong values.
    if (flags & readerf_currentmediatypechanged) {
      if (is_video) {
        if (int e = check_video_type_change(job)) return e;
      } else if (is_audio) {
        return record_error(err_entrada_ilegivel, e_fail, "o formato do áudio muda no meio do vídeo: não compactado");
      }
    }
    // Noted before the sample is looked at, with no jump out of the loop, so a sample arriving
    // together with the end flag is still written.
    if (flags & readerf_endofstream) {
      if (is_video) job.video_done = true;
      if (is_audio) job.audio_done = true;
    }
    if (!is_video && !is_audio) continue;
    // A read may succeed without a sample. If it carries a tick, the stream has a gap there and
    // the writer is told so; with neither, the turn ends and the next read follows.
    if (sample) {
      if (int e = write_one(job, timeline, is_video, *sample, time)) return e;
    } else if (flags & readerf_streamtick) {
      job.writer->send_stream_tick(is_video ? job.video_out : job.audio_out, time);
    }
  }
  // Both tracks can reach their end without one picture having been decoded, and a file with no
  // frames must not pass as a result.
  if (job.frames_written == 0)
    return record_error(err_entrada_ilegivel, e_fail,
                        "nenhum quadro de vídeo foi decodificado: o arquivo não tem imagem legível");
  if (job.has_audio) {
    if (job.audio_samples_written == 0)
      return record_error(err_entrada_ilegivel, 0,
                          "o áudio do vídeo não pôde ser lido (o decodificador não entregou nenhuma amostra): o vídeo "
                          "não foi compactado");
    // The last guard against cut sound: the ends really written are compared, not the durations
    // the input claims, before time is spent on closing and reopening the file.
    stream_ends ends = measured_ends(job.video_end_max, job.audio_end_max, job.source.duration);
    if (audio_ends_too_early(ends))
      return record_error(err_saida_reprovada, 0,
                          "o áudio termina em %.1f s e o vídeo em %.1f s: o áudio ficaria cortado, o vídeo não foi "
                          "compactado",
                          ends.audio_s, ends.video_s);
  }
  // A stop that arrived during the last read is still honoured before finish closes the file.
  return job.control.check_stop();
}

// Covers the faults that need no figures; verify_video_output words the duration and rotation
// faults itself, with their numbers.
const char* written_fault_text(written_fault fault) {
  switch (fault) {
    case written_fault::no_video: return "o arquivo gravado não tem a trilha de vídeo";
    case written_fault::lost_audio: return "o arquivo gravado perdeu a trilha de áudio";
    case written_fault::no_duration: return "o arquivo gravado não informa duração";
    default: return "";
  }
}

// The written file reopened and compared with its input: both tracks there, the same duration
// within 1.5 s, and the input's rotation in the track header. 0, or SAIDA_REPROVADA.
int verify_video_output(const os_string& written_path, const source_description& input, const os_string& input_path,
                        bool expect_audio, double* written_duration) {
  *written_duration = 0;
  // The written file goes through the same describe_source as the input. Its duration is handed
  // out before the checks, so that finish can quote it when one of them fails.
  source_description written;
  // describe_source leaves an error worded for an input file. It is cleared so that the one
  // reported speaks of the written file.
  if (describe_source(written_path, written) != 0) {
    clear_pending_error();
    return record_error(err_saida_reprovada, e_fail, "%s", platform_texts().written_not_readable);
  }
  // The description's values are kept, but the reader is let go so that it does not hold the file
  // while it is read again and later moved.
  written.reader.reset();
  const written_facts facts{written.video_stream >= 0, written.audio_stream >= 0, seconds(written.duration),
                            written.rotation_attr};
  // The input's own track header is read too: check_written expects the same angle in the new
  // file's header when the reader's report does not match.
  const int input_track = mp4_track_rotation(input_path);
  const source_facts origin{seconds(input.duration), static_cast<std::uint32_t>(choose_rotation(input_track, input.rotation_attr)),
                            input_track, expect_audio};
  *written_duration = facts.duration_s;
  // The written header is read through a function, so the file is opened for it only if the
  // reader's rotation does not settle the matter.
  written_fault fault = check_written(facts, origin, [&] { return mp4_track_rotation(written_path); });
  switch (fault) {
    case written_fault::none: return 0;
    case written_fault::duration_differs:
      return record_error(err_saida_reprovada, e_fail, "o arquivo gravado dura %.1f s e o original %.1f s",
                          facts.duration_s, origin.duration_s);
    case written_fault::rotation_lost:
      return record_error(err_saida_reprovada, e_fail,
                          "a rotação do vídeo original (%u graus) não foi gravada no arquivo novo: ele sairia deitado",
                          origin.rotation);
    default: return record_error(err_saida_reprovada, e_fail, "%s", written_fault_text(fault));
  }
}

// Finalises the file, checks it and moves it into place; the "ok" line on success.
int finish(video_job& job, const os_string& partial, const os_string& output) {
  // An MP4 file is not readable until it has been finalised, so this must succeed before the check
  // can reopen it.
  if (hresult hr = job.writer->finalize(); failed(hr))
    return record_error(err_saida_nao_gravou, hr, "%s", platform_texts().video_not_closed);
  // Releases the writer's hold on the file before verify_video_output opens it and commit_output
  // moves it.
  job.writer.reset();
  double written_s = 0;
  if (verify_video_output(partial, job.source, job.arguments.positional[0], job.has_audio, &written_s) != 0) {
    // The record is copied before it is cleared, because its message becomes the start of the new
    // one, followed by the counters that help tell where the samples went missing.
    error_record failure = current_error();
    clear_pending_error();
    return record_error(err_saida_reprovada, e_fail,
                        "%s (diagnóstico: %llu quadros até %.2f s, %llu amostras de áudio até %.2f s, %u/%u quadros/s, "
                        "saída %.2f s)",
                        failure.message, static_cast<unsigned long long>(job.frames_written), seconds(job.video_end_max),
                        static_cast<unsigned long long>(job.audio_samples_written), seconds(job.audio_end_max),
                        job.rate.num, job.rate.den, written_s);
  }
  // The final name is touched only now, after the check; until here a failure leaves whatever
  // stands at the output path as it was.
  if (int e = commit_output(job.control, partial, output)) return e;
  // Measured under the final name, as the partial name is gone after the move.
  const std::uint64_t bytes = file_size(output.c_str());
  print_line("p 1.000");
  // kbps_video repeats the requested rate, not a measured one; kbps_audio is 0 for a file without
  // sound.
  print_line("ok bytes=%llu duracao=%.3f largura=%u altura=%u quadros=%llu kbps_video=%d kbps_audio=%u",
             static_cast<unsigned long long>(bytes), written_s, job.out.width, job.out.height,
             static_cast<unsigned long long>(job.frames_written), job.arguments.kbps_video, job.audio_kbps);
  return 0;
}

// Set-up from the description, then the file: every failure once the ".parcial" name is known
// leaves through the handler, which deletes it.
int compress(video_job& job, const os_string& partial) {
  // The steps build on each other: the description feeds the refusals and stream numbers, these
  // feed the reader's types, and the writer is set up from what the reader delivers.
  const os_string& output = job.arguments.positional[1];
  // The encoders take the bit rate in bits per second, in 32 bits.
  if (job.arguments.kbps_video > largest_kbps_video)
    return record_error(err_uso, 0, "o bit rate de vídeo pedido (%d kbit/s) passa do que o codificador H.264 aceita",
                        job.arguments.kbps_video);
  if (int e = describe_source(job.arguments.positional[0], job.source)) return e;
  if (int e = refuse_input(job)) return e;
  const source_description& s = job.source;
  // The cast is sound only after refuse_input, which has turned away a negative stream number.
  job.video_stream = static_cast<std::uint32_t>(s.video_stream);
  job.has_audio = s.audio_stream >= 0;
  // 0 is a placeholder that may equal the video stream's number, so has_audio must be tested
  // before audio_stream is used.
  job.audio_stream = job.has_audio ? static_cast<std::uint32_t>(s.audio_stream) : 0;
  // The track header's matrix first: the platform does not always report the rotation.
  job.rotation = static_cast<std::uint32_t>(source_rotation(job.arguments.positional[0], s));
  if (int e = select_streams(job)) return e;
  // The size and rate must be known before request_video, which asks the reader for them and may
  // still change the size.
  job.out = encoded_size(s.width, s.height, s.par_num, s.par_den, job.arguments.lado);
  job.rate = encoding_rate(s.rate_num, s.rate_den);
  if (int e = request_video(job)) return e;
  if (job.has_audio) {
    job.audio_rate = audio_output_rate(s.sample_rate);
    job.audio_channels = audio_output_channels(s.channels);
    job.audio_kbps = audio_kbps_for(job.arguments.kbps_audio);
    if (int e = request_audio(job)) return e;
  }
  // Claimed late on purpose of order: an input that is refused or cannot be decoded ends the job
  // before a file is created.
  if (int e = claim_temporary_file(job.control, partial, platform_texts().mp4_writer_refused)) return e;
  if (int e = set_up_writer(job, partial)) return e;
  // The first progress line appears once set-up has succeeded, so errors up to here come without
  // one.
  print_line("p 0.000");
  if (int e = sample_loop(job)) return e;
  return finish(job, partial, output);
}

}  // namespace

int run_video_command(job_control& control, const midia_arguments& arguments) {
  if (int e = require_media_platform()) return e;
  // Derived from the output path, so the same output gives the same temporary name.
  const os_string partial = partial_path<os_char>(arguments.positional[1]);
  int result;
  {
    video_job job(control, arguments);
    result = compress(job, partial);
  }  // the writer and the reader are closed here, before the file is deleted
  // An empty cleanup path means there is no temporary file to remove, as when the input was
  // refused early. Clearing the path afterwards keeps a later cleanup from deleting that name
  // again.
  if (result != 0 && control.cleanup_path()[0] != 0) {
    control.delete_cleanup_file();
    control.clear_cleanup_path();
  }
  return result;
}

}  // namespace vortaline::media
