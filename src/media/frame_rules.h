#pragma once
// The arithmetic of "--miniaturas" and "--quadros", apart from any reader: the size of the pictures
// sent, the thumbnail times, which decoded picture a request takes, how far a video that cannot
// seek is read, whether the reader already turned a picture, the visible area of a type, and the
// 16-byte header of a frame record.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vortaline::media {

constexpr std::uint32_t most_thumbnails = 400;
// Reads a thumbnail may take after its seek before its slot is left empty.
constexpr std::uint32_t thumbnail_read_limit = 900;
// A frame stream that cannot seek decodes from the start, at most this far…
constexpr double seekless_start_limit_s = 300;
// …and gives up this long after the start time.
constexpr double seekless_margin_s = 5;
constexpr std::uint32_t largest_preview_side = 16384;
constexpr std::size_t frame_record_header_size = 16;
// The largest piece handed to one write of standard output.
constexpr std::size_t largest_record_write = 1048576;

// The picture as it is shown: the width corrected by the pixel aspect, sides swapped for a
// rotation of 90 or 270. Doubles, as the size rules round them.
struct display_extent {
  double width = 0;
  double height = 0;
};
display_extent display_extent_of(std::uint32_t width, std::uint32_t height, std::uint32_t par_num,
                                 std::uint32_t par_den, int rotation);

enum class size_verdict { fits, unknown, too_big };
struct preview_size {
  size_verdict verdict = size_verdict::unknown;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
// "--quadros": at most `largura` wide (0: any), never enlarged, even sides (2 × 2 at least).
preview_size frames_size(display_extent display, int largura);
// "--miniaturas": `altura` high (0: the video's own), never enlarged, at most four times as wide
// as `altura`, sides cut to whole pixels.
preview_size thumbnails_size(display_extent display, int altura);

// One frame's length in 100-ns units from the frame rate; 0 when the rate is not known.
std::int64_t frame_duration_for_rate(std::uint32_t rate_num, std::uint32_t rate_den);

// The n-th of `count` thumbnails: the middle of its slice, in seconds and in 100-ns units.
struct thumbnail_time {
  double seconds = 0;
  std::int64_t target = 0;
};
std::uint32_t thumbnail_count(int quantas);
thumbnail_time thumbnail_time_at(std::uint32_t index, std::uint32_t count, std::int64_t duration);
// Half a slice: a picture is taken for a thumbnail from this long before its time on.
std::int64_t thumbnail_lead(std::int64_t duration, std::uint32_t count);

// Reads a frame stream that cannot seek may take to reach `start_s`: (start + 5 s) worth of
// frames at the video's rate (60 when the rate is unknown or above 1000), at least 1.
std::int64_t seekless_read_limit(double start_s, std::uint32_t rate_num, std::uint32_t rate_den);

// The length a decoded picture is taken to have: its own, else one frame's, else 1.
std::int64_t picture_length(bool has_duration, std::int64_t sample_duration, std::int64_t frame_duration);
// A picture is the one asked for when it ends after the target.
inline bool picture_ends_after(std::int64_t time, std::int64_t length, std::int64_t target) {
  return time + length > target;
}

// The rotation still to apply to delivered pictures. A reader that already turned a portrait
// video delivers pictures with the output's aspect; those are not turned a second time. A nearly
// square output cannot tell and keeps the rotation.
std::uint32_t rotation_to_apply(std::uint32_t rotation, std::uint32_t out_width, std::uint32_t out_height,
                                std::uint32_t visible_width, std::uint32_t visible_height);

// A 16-byte aperture blob (offsets as a 16-bit fraction and a signed 16-bit value, then the 32-bit
// width and height) when it describes a sensible area inside a width × height frame.
struct visible_area {
  std::uint32_t x0 = 0;
  std::uint32_t y0 = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
bool aperture_area(const std::vector<std::uint8_t>& blob, std::uint32_t width, std::uint32_t height,
                   visible_area& area);

// The record header: width, height (little-endian 32-bit) and the time in seconds (IEEE double).
std::array<std::uint8_t, frame_record_header_size> frame_record_header(std::uint32_t width, std::uint32_t height,
                                                                       double seconds);

}  // namespace vortaline::media
