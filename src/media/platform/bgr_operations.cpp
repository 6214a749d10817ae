/*
 * Pictures here are tightly packed 3-byte pixels, and allocate_bgr sets the size, stride and
 * storage of the results. transform_bgr moves pixels unchanged to new places, while scale_bgr_area
 * builds two area filters and hands the averaging to resample_plane. reduced_size is plain
 * arithmetic that yields a target size without touching pixels.
 */
#include "media/platform/bgr_operations.h"

#include <cstring>

#include "media/picture/resample_filter.h"
#include "media/picture/resample_plane.h"

namespace vortaline::media {
namespace {

// The largest picture held in memory (about 715 million pixels); a larger one is refused as out
// of memory instead of ending the process.
constexpr std::uint64_t max_picture_bytes = std::uint64_t{1} << 31;

inline void copy_pixel(const std::uint8_t* from, std::uint8_t* to) {
  to[0] = from[0];
  to[1] = from[1];
  to[2] = from[2];
}

}  // namespace

bool allocate_bgr(bgr_picture& picture, std::uint32_t width, std::uint32_t height) {
  std::uint64_t stride = std::uint64_t{width} * 3;
  std::uint64_t bytes = stride * height;
  // The stride test comes first because it makes the product trustworthy: with a stride below 2^32
  // and a 32-bit height, the 64-bit product cannot wrap. On refusal the picture is left as it was.
  if (stride > 0xFFFFFFFFu || bytes > max_picture_bytes) return false;
  picture.width = width;
  picture.height = height;
  picture.stride = static_cast<std::uint32_t>(stride);
  picture.pixels.resize(static_cast<std::size_t>(bytes));
  return true;
}

void transformed_size(image_transform how, std::uint32_t width, std::uint32_t height, std::uint32_t* out_width,
                      std::uint32_t* out_height) {
  bool swap = how == image_transform::rotate90 || how == image_transform::rotate270;
  *out_width = swap ? height : width;
  *out_height = swap ? width : height;
}

// `out` must not be the same picture as `in`, because it is resized before the source is read.
hresult transform_bgr(const bgr_picture& in, image_transform how, bgr_picture* out) {
  std::uint32_t w = in.width, h = in.height, ow, oh;
  transformed_size(how, w, h, &ow, &oh);
  if (!allocate_bgr(*out, ow, oh)) return e_outofmemory;
  const std::uint8_t* src = in.pixels.data();
  std::uint8_t* dst = out->pixels.data();
  const std::size_t is = in.stride, os = out->stride;
  switch (how) {
    case image_transform::rotate0:
      // Rows are copied one at a time with their own strides, so the input may carry padding that
      // the output lacks.
      for (std::uint32_t y = 0; y < h; ++y) std::memcpy(dst + y * os, src + y * is, std::size_t{w} * 3);
      return s_ok;
    case image_transform::flip_vertical:
      for (std::uint32_t y = 0; y < h; ++y) std::memcpy(dst + y * os, src + (h - 1 - y) * is, std::size_t{w} * 3);
      return s_ok;
    case image_transform::flip_horizontal:
      for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) copy_pixel(src + y * is + (w - 1 - x) * 3, dst + y * os + std::size_t{x} * 3);
      return s_ok;
    case image_transform::rotate180:
      for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
          copy_pixel(src + (h - 1 - y) * is + (w - 1 - x) * 3, dst + y * os + std::size_t{x} * 3);
      return s_ok;
    case image_transform::rotate90:
      // Output (x, y) shows input (y, h - 1 - x): the input's bottom row becomes the left column.
      for (std::uint32_t sy = 0; sy < h; ++sy) {
        // In a picture 2 rows high, the bottom row (sy = 1) gives x = 0, the left column, and the
        // top row gives x = 1.
        std::uint32_t x = h - 1 - sy;
        const std::uint8_t* row = src + sy * is;
        for (std::uint32_t sx = 0; sx < w; ++sx) copy_pixel(row + std::size_t{sx} * 3, dst + sx * os + std::size_t{x} * 3);
      }
      return s_ok;
    case image_transform::rotate270:
      // Output (x, y) shows input (w - 1 - y, x): the input's top row becomes the left column.
      for (std::uint32_t sy = 0; sy < h; ++sy) {
        const std::uint8_t* row = src + sy * is;
        // With w = 3, the last pixel of a row (sx = 2) lands in output row 0 and the first in row
        // 2.
        for (std::uint32_t sx = 0; sx < w; ++sx)
          copy_pixel(row + std::size_t{sx} * 3, dst + (w - 1 - sx) * os + std::size_t{sy} * 3);
      }
      return s_ok;
  }
  // Reached by a value that is none of the single stages above; `out` has already been resized by
  // then.
  return e_invalidarg;
}

hresult scale_bgr_area(const bgr_picture& in, std::uint32_t width, std::uint32_t height, bgr_picture* out) {
  if (width == 0 || height == 0 || width > in.width || height > in.height) return e_invalidarg;
  picture::resample_filter horizontal, vertical;
  if (picture::build_area_filter(horizontal, in.width, width) != 0 ||
      picture::build_area_filter(vertical, in.height, height) != 0)
    return e_invalidarg;
  // The horizontal pass keeps all input rows at the new width. For 1080 rows reduced to 640
  // columns that is (2160 + 4) × 640 × 3 + 16 = 4,154,896 bytes, held to the same limit as a
  // picture.
  std::size_t scratch_bytes = picture::resample_scratch_bytes(in.height, width, 3);
  if (scratch_bytes > max_picture_bytes) return e_outofmemory;
  std::vector<std::uint8_t> scratch(scratch_bytes);
  if (!allocate_bgr(*out, width, height)) return e_outofmemory;
  // Step and channel count are both 3 because the pixels are adjacent; the packed result matches
  // the stride allocate_bgr sets.
  picture::resample_plane(horizontal, vertical, in.pixels.data(), in.stride, 3, 3, scratch.data(),
                          out->pixels.data());
  return s_ok;
}

void reduced_size(std::uint32_t width, std::uint32_t height, std::int32_t limit, std::uint32_t* out_width,
                  std::uint32_t* out_height) {
  *out_width = width;
  *out_height = height;
  // Testing for a limit below 1 first keeps a negative limit from turning into a huge unsigned
  // one.
  if (limit < 1 || (width <= static_cast<std::uint32_t>(limit) && height <= static_cast<std::uint32_t>(limit))) return;
  // One factor serves both sides to keep the proportions: 4000 × 3000 with limit 1024 gives 0.256,
  // hence 1024 × 768.
  double factor = static_cast<double>(limit) / static_cast<double>(width > height ? width : height);
  auto side = [factor](std::uint32_t v) {
    auto r = static_cast<std::uint32_t>(v * factor + 0.5);
    // A very thin picture would lose a side: 5000 × 1 with limit 100 gives 0.52, truncated to 0
    // and raised to 1.
    return r < 1 ? 1u : r;
  };
  *out_width = side(width);
  *out_height = side(height);
}

}  // namespace vortaline::media
