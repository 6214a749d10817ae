/*
 * Turns numbers from the source and the request into encoder settings, sample times and verdicts,
 * without touching a file or the platform. The size, rate and audio functions serve the set-up;
 * the timeline and progress functions run for each sample; the end and fault checks judge the
 * result. Only audio_timeline keeps state between calls, so its samples must come in playing
 * order.
 */
#include "media/video_plan.h"

#include <algorithm>
#include <cmath>

namespace vortaline::media {
namespace {

// Rounded as the size rules round: add 0.5 and truncate, kept within 32 bits.
std::uint32_t rounded_side(double side) {
  double r = std::floor(side + 0.5);
  // Written as a negation so that NaN also gives 0. The upper cap is even and so survives
  // even_down.
  if (!(r > 0)) return 0;
  if (r >= 4294967294.0) return 4294967294u;
  return static_cast<std::uint32_t>(r);
}

// Adding half the rate rounds to the nearest unit: 1024 frames at 44100 Hz give 232200. The rate
// must not be 0, which audio_timeline's constructor ensures.
std::int64_t frames_to_time(std::uint64_t frames, std::uint32_t rate) {
  // Exact for any length of sound this program writes (hours at 48 kHz stay far below 2^63).
  return static_cast<std::int64_t>((frames * 10000000u + rate / 2) / rate);
}

}  // namespace

// 17 becomes 16 and 853 becomes 852.
std::uint32_t encoder_side(std::uint32_t side) {
  if (side < smallest_video_side + 1) return smallest_video_side;
  return even_down(side);
}

// For 1440 × 1080 with 4:3 pixels and a lado of 720, the width grows to 1920, then both sides
// shrink by 720/1080 to 1280 × 720.
picture_size encoded_size(std::uint32_t width, std::uint32_t height, std::uint32_t par_num, std::uint32_t par_den,
                          std::int32_t lado) {
  double w = width;
  double h = height;
  // Square pixels: the side the pixels are long on grows; nothing shrinks.
  if (par_num != 0 && par_den != 0 && par_num != par_den) {
    if (par_num > par_den)
      w = rounded_side(w * par_num / par_den);
    else
      h = rounded_side(h * par_den / par_num);
  }
  double shorter = std::min(w, h);
  if (lado > 0 && lado < shorter) {
    double factor = lado / shorter;
    w = rounded_side(w * factor);
    h = rounded_side(h * factor);
  }
  return {encoder_side(rounded_side(w)), encoder_side(rounded_side(h))};
}

// 30000/1001 is kept exactly, with 30 as its whole rate; 1/4 rounds to 0, so the whole rate
// becomes 30.
frame_rate encoding_rate(std::uint32_t source_num, std::uint32_t source_den) {
  frame_rate rate;
  if (source_num != 0 && source_den != 0) {
    rate.num = source_num;
    rate.den = source_den;
  }
  std::uint32_t rounded = rounded_side(static_cast<double>(rate.num) / rate.den);
  rate.rounded = rounded == 0 ? 30 : rounded;
  return rate;
}

std::uint32_t audio_kbps_for(std::int32_t requested) {
  if (requested <= 96) return 96;
  if (requested <= 128) return 128;
  if (requested <= 160) return 160;
  return 192;
}

std::uint32_t audio_output_rate(std::uint32_t source_rate) { return source_rate == 48000 ? 48000 : 44100; }

std::uint32_t audio_output_channels(std::uint32_t source_channels) { return source_channels == 1 ? 1 : 2; }

// Each start comes from the total of frames, not from adding rounded durations, so errors do not
// pile up: at 44100 Hz the third block of 1024 frames starts at 464399, not 464400.
audio_timeline::stamp audio_timeline::next(std::int64_t decoder_time, std::uint64_t frames) {
  if (!started_) {
    started_ = true;
    // Sound stamped before the file's start (an encoder's pre-roll) starts with it.
    base_ = decoder_time < 0 ? 0 : decoder_time;
  }
  stamp s{base_ + frames_to_time(frames_total_, rate_), frames_to_time(frames, rate_)};
  frames_total_ += frames;
  return s;
}

stream_ends measured_ends(std::int64_t video_end_max, std::int64_t audio_end_max, std::int64_t source_duration) {
  std::int64_t video_end = source_duration >= 1 ? std::min(video_end_max, source_duration) : video_end_max;
  return {static_cast<double>(video_end) / 1e7, static_cast<double>(audio_end_max) / 1e7};
}

// With the picture ending at 60 s, sound ending at 58.5 s passes and at 58.4 s fails.
bool audio_ends_too_early(const stream_ends& ends) { return ends.video_s - audio_early_end_limit_s > ends.audio_s; }

std::optional<double> progress_to_print(double time_s, double duration_s, double last_progress) {
  if (!(duration_s > 0)) return std::nullopt;
  // Stops at 0.999 because finish prints 1.000 itself, after the file is in place.
  double progress = std::clamp(time_s / duration_s, 0.0, 0.999);
  if (progress - last_progress >= 0.004) return progress;
  return std::nullopt;
}

// The first fault found is returned, so the order decides which message the user sees.
written_fault check_written(const written_facts& written, const source_facts& source,
                            const std::function<int()>& written_track_rotation) {
  if (!written.has_video) return written_fault::no_video;
  if (source.expect_audio && !written.has_audio) return written_fault::lost_audio;
  if (source.duration_s > 0 && std::fabs(written.duration_s - source.duration_s) > duration_tolerance_s)
    return written_fault::duration_differs;
  if (!(written.duration_s > 0)) return written_fault::no_duration;
  // A mismatch in the reader's report is not yet a fault: the track header has the last word, and
  // an unreadable one counts as lost.
  if (source.rotation != 0 && written.stream_rotation != source.rotation) {
    int expected = source.track_rotation >= 0 ? source.track_rotation : static_cast<int>(source.rotation);
    int found = written_track_rotation ? written_track_rotation() : -1;
    if (found < 0 || found != expected) return written_fault::rotation_lost;
  }
  return written_fault::none;
}

}  // namespace vortaline::media
