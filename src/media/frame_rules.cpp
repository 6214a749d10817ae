/*
 * Computes picture sizes, times, read limits and record headers from plain numbers, keeping no
 * state between calls. Sizes begin in display_extent_of, whose doubles go to frames_size or
 * thumbnails_size and become whole pixels only after the largest-side check. Times move between
 * seconds and 100-ns units. Missing metadata, such as a zero rate or count, gets a fixed answer
 * instead of a division by zero.
 */
#include "media/frame_rules.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vortaline::media {
namespace {

constexpr double hundred_ns_per_second = 10000000.0;
// Outputs whose sides differ by less than this are nearly square.
constexpr double square_tolerance = 1.05;
constexpr double default_seekless_rate = 60;
constexpr double highest_seekless_rate = 1000;

// A size in doubles checked against the largest side before it becomes whole pixels.
preview_size checked(double width, double height) {
  // Written as negations so that a NaN is refused too; converting a double that does not fit the
  // integer would be undefined.
  if (!(width <= largest_preview_side) || !(height <= largest_preview_side)) return {size_verdict::too_big, 0, 0};
  return {size_verdict::fits, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

bool size_known(display_extent d) { return d.width >= 2 && d.height >= 2; }

// The larger of a / b and b / a: how far apart two aspects are, 1 when equal.
double aspect_distance(double a, double b) { return std::max(a / b, b / a); }

}  // namespace

display_extent display_extent_of(std::uint32_t width, std::uint32_t height, std::uint32_t par_num,
                                 std::uint32_t par_den, int rotation) {
  display_extent d{static_cast<double>(width), static_cast<double>(height)};
  // 720 × 576 with a 16:15 pixel aspect becomes 768 × 576. This precedes the swap because the
  // aspect belongs to the stored width; a rotation of 90 then gives 576 × 768.
  if (par_num != par_den && par_num != 0 && par_den != 0) d.width = d.width * par_num / par_den;
  if (rotation == 90 || rotation == 270) std::swap(d.width, d.height);
  return d;
}

preview_size frames_size(display_extent display, int largura) {
  if (!size_known(display)) return {};
  // 1920 × 1080 with a largura of 500 rounds to 500 × 281, and the even step below makes it 500 ×
  // 280.
  double factor = largura > 0 && display.width > largura ? largura / display.width : 1.0;
  double width = std::round(display.width * factor);
  double height = std::round(display.height * factor);
  if (width < 2 || height < 2) {
    // One side under 2 sets both to 2, giving up the aspect.
    width = height = 2;
  } else {
    width -= std::fmod(width, 2.0);
    height -= std::fmod(height, 2.0);
  }
  return checked(width, height);
}

preview_size thumbnails_size(display_extent display, int altura) {
  if (!size_known(display)) return {};
  double factor = 1.0;
  if (altura > 0) {
    if (altura < display.height) factor = altura / display.height;
    // The width cap can shrink the picture below `altura`: 3000 × 200 with an altura of 100 starts
    // at factor 0.5, but 1500 exceeds 400, so the factor becomes 400 / 3000 and the result is 400
    // × 26.
    if (display.width * factor > 4.0 * altura) factor = 4.0 * altura / display.width;
  }
  // The small addition keeps a product that lands just under a whole number, such as 179.9999999,
  // from being cut to 179; the maximum keeps a very thin side from becoming 0.
  double width = std::trunc(std::max(1.0, display.width * factor + 0.000001));
  double height = std::trunc(std::max(1.0, display.height * factor + 0.000001));
  return checked(width, height);
}

std::int64_t frame_duration_for_rate(std::uint32_t rate_num, std::uint32_t rate_den) {
  if (rate_num == 0 || rate_den == 0) return 0;
  // The fraction is cut: 30000/1001 gives 333666.
  return static_cast<std::int64_t>(hundred_ns_per_second / (static_cast<double>(rate_num) / rate_den));
}

std::uint32_t thumbnail_count(int quantas) {
  // Tested before the cast, which would turn a negative count into a huge one and then into the
  // maximum.
  if (quantas < 1) return 0;
  return std::min(static_cast<std::uint32_t>(quantas), most_thumbnails);
}

thumbnail_time thumbnail_time_at(std::uint32_t index, std::uint32_t count, std::int64_t duration) {
  thumbnail_time t;
  if (count == 0) return t;
  // Three thumbnails of a 12 s video fall at 2, 6 and 10 s; thumbnail_lead gives 2 s for them, so
  // each reaches back to the start of its slice.
  t.seconds = (index + 0.5) * (static_cast<double>(duration) / hundred_ns_per_second) / count;
  t.target = static_cast<std::int64_t>(t.seconds * hundred_ns_per_second);
  return t;
}

std::int64_t thumbnail_lead(std::int64_t duration, std::uint32_t count) {
  return count == 0 ? 0 : duration / (2 * static_cast<std::int64_t>(count));
}

std::int64_t seekless_read_limit(double start_s, std::uint32_t rate_num, std::uint32_t rate_den) {
  double rate = rate_num != 0 && rate_den != 0 ? static_cast<double>(rate_num) / rate_den : 0;
  // Catches both the unknown rate (0) and an absurd one. A start of 10 s allows 15 × 25 = 375
  // reads at 25 frames per second, and 900 with the default.
  if (!(rate > 0 && rate <= highest_seekless_rate)) rate = default_seekless_rate;
  auto limit = static_cast<std::int64_t>(std::llround((start_s + seekless_margin_s) * rate));
  return std::max<std::int64_t>(limit, 1);
}

std::int64_t picture_length(bool has_duration, std::int64_t sample_duration, std::int64_t frame_duration) {
  if (has_duration && sample_duration >= 1) return sample_duration;
  // Never 0: with no length, a picture timed exactly at the target would fail picture_ends_after.
  return frame_duration < 2 ? 1 : frame_duration;
}

std::uint32_t rotation_to_apply(std::uint32_t rotation, std::uint32_t out_width, std::uint32_t out_height,
                                std::uint32_t visible_width, std::uint32_t visible_height) {
  // A turn of 0 or 180 leaves the aspect alone, so the sizes cannot show whether it was already
  // done.
  if (rotation != 90 && rotation != 270) return rotation;
  if (out_width == 0 || out_height == 0 || visible_width == 0 || visible_height == 0) return rotation;
  const double output = static_cast<double>(out_width) / out_height;
  if (aspect_distance(output, 1.0) <= square_tolerance) return rotation;
  const double delivered = static_cast<double>(visible_width) / visible_height;
  // For a 1080 × 1920 output, delivered 1080 × 1920 pictures are at distance 1 from it and about
  // 3.16 from its sideways form, so no turn is left; 1920 × 1080 pictures give the reverse and
  // keep the rotation. A tie keeps it too.
  if (aspect_distance(delivered, output) < aspect_distance(delivered, 1.0 / output)) return 0;
  return rotation;
}

bool aperture_area(const std::vector<std::uint8_t>& blob, std::uint32_t width, std::uint32_t height,
                   visible_area& area) {
  if (blob.size() < 16) return false;
  std::int16_t x = 0, y = 0;
  std::int32_t cx = 0, cy = 0;
  // Copied bytewise because the blob has no alignment guarantee; the fractions at offsets 0 and 4
  // are ignored.
  std::memcpy(&x, blob.data() + 2, 2);
  std::memcpy(&y, blob.data() + 6, 2);
  std::memcpy(&cx, blob.data() + 8, 4);
  std::memcpy(&cy, blob.data() + 12, 4);
  if (x < 0 || y < 0 || cx < 2 || cy < 2) return false;
  // Summed in 64 bits, so a large blob value cannot overflow and pass as inside the frame.
  if (static_cast<std::int64_t>(x) + cx > width || static_cast<std::int64_t>(y) + cy > height) return false;
  // `area` is written only here, so a rejected blob leaves the caller's value untouched.
  area = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(cx),
          static_cast<std::uint32_t>(cy)};
  return true;
}

std::array<std::uint8_t, frame_record_header_size> frame_record_header(std::uint32_t width, std::uint32_t height,
                                                                       double seconds) {
  std::array<std::uint8_t, frame_record_header_size> h{};
  std::uint64_t bits = 0;
  static_assert(sizeof bits == sizeof seconds);
  std::memcpy(&bits, &seconds, sizeof bits);
  for (int i = 0; i < 4; ++i) {
    // Shifting fixes the byte order on any host: a width of 1920 (0x780) is stored as 80 07 00 00.
    h[i] = static_cast<std::uint8_t>(width >> (8 * i));
    h[4 + i] = static_cast<std::uint8_t>(height >> (8 * i));
  }
  for (int i = 0; i < 8; ++i) h[8 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
  return h;
}

}  // namespace vortaline::media
