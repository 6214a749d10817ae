#pragma once
// The decisions of "--video" that need no media platform: the encoded picture size, the frame
// rate, the audio settings, the audio time line made gap-free, the end-of-streams rule, the
// progress lines and the checks of the written file. video_job.cpp applies them.
#include <cstdint>
#include <functional>
#include <optional>

#include "media/platform/media_types.h"

namespace vortaline::media {

// The smallest side a picture may have, on input and on output.
constexpr std::uint32_t smallest_video_side = 16;

// The encoded size of a `width` × `height` picture with pixel aspect `par_num`:`par_den`: pixels
// made square by enlarging one side, the shorter side brought down to `lado` when it is longer
// (never enlarged; 0 keeps the size), each side then made even and at least 16.
picture_size encoded_size(std::uint32_t width, std::uint32_t height, std::uint32_t par_num, std::uint32_t par_den,
                          std::int32_t lado);
// A side as the encoder takes it: below 17 it becomes 16, otherwise rounded down to even.
std::uint32_t encoder_side(std::uint32_t side);
// A side rounded down to even (what a delivered picture size is taken as).
constexpr std::uint32_t even_down(std::uint32_t side) { return side & ~1u; }

// The frame rate given to the reader and the encoder: the source's when it states both halves,
// else 30/1; `rounded` is the nearest whole rate (30 when that is 0).
struct frame_rate {
  std::uint32_t num = 30;
  std::uint32_t den = 1;
  std::uint32_t rounded = 30;
  friend bool operator==(const frame_rate&, const frame_rate&) = default;
};
frame_rate encoding_rate(std::uint32_t source_num, std::uint32_t source_den);

// The AAC bit rate for a requested one: 96, 128, 160 or 192 kbit/s, the next step up from the
// request (anything above 160 gives 192, 0 gives 96).
std::uint32_t audio_kbps_for(std::int32_t requested);
// 48000 Hz when the source runs at it, else 44100; mono stays mono, anything else becomes stereo.
std::uint32_t audio_output_rate(std::uint32_t source_rate);
std::uint32_t audio_output_channels(std::uint32_t source_channels);

// The audio track as one gap-free run of PCM frames from the time of its first sample: every
// sample is given the time its frames fall on, whatever stamps the decoder gave.
class audio_timeline {
 public:
  explicit audio_timeline(std::uint32_t pcm_rate) : rate_(pcm_rate ? pcm_rate : 1) {}
  struct stamp {
    std::int64_t time;
    std::int64_t duration;
  };
  // The time and duration of the next sample, which holds `frames` PCM frames and was stamped
  // `decoder_time`; only the first sample's stamp counts, and a time before the file's start
  // counts as its start.
  stamp next(std::int64_t decoder_time, std::uint64_t frames);
  std::uint64_t frames_total() const { return frames_total_; }

 private:
  std::uint32_t rate_;
  bool started_ = false;
  std::int64_t base_ = 0;
  std::uint64_t frames_total_ = 0;
};

// The end of the picture and of the sound, in seconds, as the end-of-streams rule compares them:
// the picture ends at its last written frame's end, or at the source's duration when that is
// known (at least one unit) and earlier.
struct stream_ends {
  double video_s = 0;
  double audio_s = 0;
};
stream_ends measured_ends(std::int64_t video_end_max, std::int64_t audio_end_max, std::int64_t source_duration);
// Audio may end up to 1.5 s before the picture; earlier, its end would be cut off.
constexpr double audio_early_end_limit_s = 1.5;
bool audio_ends_too_early(const stream_ends& ends);

// The progress of a frame at `time_s` of a `duration_s` source, clamped to 0 … 0.999, when it
// is at least 0.004 past the last one printed; nothing when the duration is unknown.
std::optional<double> progress_to_print(double time_s, double duration_s, double last_progress);

// What the written file must show, and the first check it fails (nullptr when it passes).
struct written_facts {
  bool has_video = false;
  bool has_audio = false;
  double duration_s = 0;
  std::uint32_t stream_rotation = 0;  // the rotation the reader reports for the written video
};
struct source_facts {
  double duration_s = 0;
  std::uint32_t rotation = 0;  // R: the input stream's rotation
  int track_rotation = -1;     // the input's own MP4 track-header rotation, -1 when unreadable
  bool expect_audio = false;
};
constexpr double duration_tolerance_s = 1.5;
enum class written_fault { none, no_video, lost_audio, duration_differs, no_duration, rotation_lost };
// `written_track_rotation` is asked only when the rotation needs it (R is not 0 and the written
// stream reports another): the written file's MP4 track-header rotation, -1 when unreadable.
written_fault check_written(const written_facts& written, const source_facts& source,
                            const std::function<int()>& written_track_rotation);

}  // namespace vortaline::media
