#include "media/picture/convert_picture.h"

#include <cstring>

#include "media/picture/colour_coefficients.h"
#include "media/picture/picture_kernels.h"
#include "media/picture/pixel_access.h"
#include "media/picture/resample_plane.h"

namespace vortaline::picture {
namespace {

constexpr std::size_t alignment = 64;
constexpr std::uint32_t band_rows = 4;  // rows turned together for a rotation of 90 or 270

std::size_t aligned(std::size_t bytes) { return (bytes + alignment - 1) / alignment * alignment; }

struct plane_size {
  std::uint32_t width = 0;   // dw
  std::uint32_t height = 0;  // dh
};

// The plane position (x, y) whose pixel lands at output column k of output row j.
struct rotation_map {
  std::uint32_t rotation;
  plane_size plane;
  void position(std::uint32_t k, std::uint32_t j, std::uint32_t& x, std::uint32_t& y) const {
    switch (rotation) {
      case 90: x = j, y = plane.height - 1 - k; break;
      case 180: x = plane.width - 1 - k, y = plane.height - 1 - j; break;
      case 270: x = plane.width - 1 - j, y = k; break;
      default: x = k, y = j; break;
    }
  }
};

bool fits_frame(const delivered_frame& frame) {
  if (frame.width == 0 || frame.height == 0) return false;
  std::uint32_t least = frame.nv12 ? 2 : 1;
  if (frame.visible_width < least || frame.visible_height < least) return false;
  // A visible area outside the frame would read outside the buffer.
  return static_cast<std::uint64_t>(frame.x0) + frame.visible_width <= frame.width &&
         static_cast<std::uint64_t>(frame.y0) + frame.visible_height <= frame.height;
}

bool output_ready(const frame_converter& converter, plane_size& plane) {
  const std::uint32_t r = converter.applied_rotation;
  if (r != 0 && r != 90 && r != 180 && r != 270) return false;
  if (converter.out_width == 0 || converter.out_height == 0 || converter.pixels.data() == nullptr) return false;
  std::size_t bytes = 0;
  if (!multiply_size(converter.out_width, converter.out_height, bytes) || !multiply_size(bytes, 4, bytes) ||
      converter.pixels.size() < bytes) {
    return false;
  }
  bool turned = r == 90 || r == 270;
  plane.width = turned ? converter.out_height : converter.out_width;
  plane.height = turned ? converter.out_width : converter.out_height;
  return true;
}

bool build_filters(frame_converter& c, const delivered_frame& frame, plane_size plane) {
  if (build_filter(c.luma_horizontal, frame.visible_width, plane.width, 0) != 0) return false;
  if (build_filter(c.luma_vertical, frame.visible_height, plane.height, 0) != 0) return false;
  if (!frame.nv12) return true;
  // Chroma goes straight to the output size; its samples sit a quarter of a chroma sample to
  // the right of the luma grid.
  if (build_filter(c.chroma_horizontal, (frame.visible_width + 1) / 2, plane.width, 0.25) != 0) return false;
  return build_filter(c.chroma_vertical, (frame.visible_height + 1) / 2, plane.height, 0) == 0;
}

// Where the visible area starts. NV12 starts on an even column and row, so that luma and chroma
// stay aligned.
struct sources {
  const std::uint8_t* main = nullptr;    // luma, or the RGB pixels
  const std::uint8_t* chroma = nullptr;  // NV12
  std::ptrdiff_t pitch = 0;
};

sources visible_sources(const picture_lock& lock, const delivered_frame& frame) {
  sources s;
  s.pitch = lock.pitch();
  if (frame.nv12) {
    std::size_t x = frame.x0 & ~1u;
    s.main = lock.scanline0() + x + static_cast<std::ptrdiff_t>(frame.y0 & ~1u) * s.pitch;
    s.chroma = lock.chroma() + x + static_cast<std::ptrdiff_t>(frame.y0 / 2) * s.pitch;
  } else {
    s.main = lock.scanline0() + s.pitch * static_cast<std::ptrdiff_t>(frame.y0) + 4 * static_cast<std::size_t>(frame.x0);
  }
  return s;
}

// ---------------------------------------------------------------------------------------------
// Reference path: whole planes, one pixel at a time, exactly as the arithmetic is defined.

bool reference_convert(frame_converter& c, const delivered_frame& frame, const sources& src, plane_size plane) {
  std::size_t pixels_in_plane = static_cast<std::size_t>(plane.width) * plane.height;
  std::uint32_t channels = frame.nv12 ? 2 : 3;
  if (!c.scratch.reserve(resample_scratch_bytes(frame.visible_height, plane.width, channels)) ||
      !c.chroma_plane.reserve(pixels_in_plane * channels) || (frame.nv12 && !c.luma_plane.reserve(pixels_in_plane))) {
    return false;
  }
  if (frame.nv12) {
    resample_plane(c.luma_horizontal, c.luma_vertical, src.main, src.pitch, 1, 1, c.scratch.data(), c.luma_plane.data());
    resample_plane(c.chroma_horizontal, c.chroma_vertical, src.chroma, src.pitch, 2, 2, c.scratch.data(),
                   c.chroma_plane.data());
  } else {
    resample_plane(c.luma_horizontal, c.luma_vertical, src.main, src.pitch, 4, 3, c.scratch.data(), c.chroma_plane.data());
  }
  rotation_map map{c.applied_rotation, plane};
  std::uint8_t* out = c.pixels.data();
  for (std::uint32_t j = 0; j < c.out_height; ++j) {
    for (std::uint32_t k = 0; k < c.out_width; ++k, out += 4) {
      std::uint32_t x = 0, y = 0;
      map.position(k, j, x, y);
      std::size_t at = static_cast<std::size_t>(y) * plane.width + x;
      if (frame.nv12) {
        const std::uint8_t* uv = c.chroma_plane.data() + 2 * at;
        bgr_pixel p = yuv_to_bgr(c.colour, c.luma_plane.data()[at], uv[0], uv[1]);
        out[0] = p.b, out[1] = p.g, out[2] = p.r;
      } else {
        std::memcpy(out, c.chroma_plane.data() + 3 * at, 3);
      }
      out[3] = 255;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Vector paths: the plane is made row by row. Only the horizontally filtered source rows that
// the current destination row needs are kept, in a small ring, so that the work stays in the
// cache; each finished row is converted to pixels and placed at once.

using horizontal_kernel = void (*)(const std::uint8_t*, const kernel_filter&, std::int16_t*);

class plane_rows {
 public:
  plane_rows(const std::uint8_t* source, std::ptrdiff_t pitch, std::uint32_t channels, const resample_filter& horizontal,
             const resample_filter& vertical, horizontal_kernel pass, const picture_kernels& kernels)
      : source_(source), pitch_(pitch), horizontal_(kernel_view(horizontal)), vertical_(vertical), pass_(pass),
        kernels_(kernels) {
    direct_ = horizontal.identity && vertical.identity;
    values_ = static_cast<std::size_t>(horizontal.destination_length) * channels;
    stride_ = (values_ + 31) / 32 * 32;
    ring_rows_ = direct_ ? 0 : static_cast<std::uint32_t>(2 * vertical.pair_count);
  }

  // Bytes of scratch for the ring and of one finished row.
  std::size_t scratch_bytes() const {
    return aligned(static_cast<std::size_t>(ring_rows_) * stride_ * 2) + aligned(ring_rows_ * sizeof(std::int64_t)) +
           aligned(ring_rows_ * sizeof(const std::int16_t*));
  }
  std::size_t row_bytes() const { return direct_ ? 0 : aligned(values_); }

  void attach(std::uint8_t* scratch, std::uint8_t* row) {
    ring_ = reinterpret_cast<std::int16_t*>(scratch);
    scratch += aligned(static_cast<std::size_t>(ring_rows_) * stride_ * 2);
    held_ = reinterpret_cast<std::int64_t*>(scratch);
    scratch += aligned(ring_rows_ * sizeof(std::int64_t));
    taps_ = reinterpret_cast<const std::int16_t**>(scratch);
    for (std::uint32_t k = 0; k < ring_rows_; ++k) held_[k] = -1;
    row_ = row;
  }

  // Destination row y: values_ bytes.
  const std::uint8_t* row(std::uint32_t y) {
    if (direct_) return source_ + static_cast<std::ptrdiff_t>(y) * pitch_;
    std::int32_t first = vertical_.firsts()[y];
    std::uint32_t n = vertical_.counts()[y];
    for (std::uint32_t t = 0; t < n; ++t) {
      std::int64_t s = static_cast<std::int64_t>(first) + t;
      std::uint32_t slot = static_cast<std::uint32_t>(s % ring_rows_);
      std::int16_t* values = ring_ + static_cast<std::size_t>(slot) * stride_;
      if (held_[slot] != s) {
        pass_(source_ + static_cast<std::ptrdiff_t>(s) * pitch_, horizontal_, values);
        held_[slot] = s;
      }
      taps_[t] = values;
    }
    kernels_.vertical(taps_, vertical_.weights_at(y), n, values_, row_);
    return row_;
  }

 private:
  const std::uint8_t* source_;
  std::ptrdiff_t pitch_;
  kernel_filter horizontal_;
  const resample_filter& vertical_;
  horizontal_kernel pass_;
  const picture_kernels& kernels_;
  bool direct_ = false;
  std::size_t values_ = 0;
  std::size_t stride_ = 0;
  std::uint32_t ring_rows_ = 0;
  std::int16_t* ring_ = nullptr;
  std::int64_t* held_ = nullptr;
  const std::int16_t** taps_ = nullptr;
  std::uint8_t* row_ = nullptr;
};

// Places finished plane rows of B, G, R, 255 pixels in the output, turned.
class row_placer {
 public:
  row_placer(frame_converter& c, plane_size plane, const picture_kernels& kernels)
      : rotation_(c.applied_rotation), plane_(plane), out_(c.pixels.data()), out_width_(c.out_width), kernels_(kernels) {}

  std::size_t band_bytes() const {
    std::size_t row = static_cast<std::size_t>(plane_.width) * 4;
    return rotation_ == 0 ? 0 : (rotation_ == 180 ? row : row * band_rows);
  }
  void attach(std::uint8_t* band) { band_ = band; }

  // Where plane row y is to be written.
  std::uint8_t* target(std::uint32_t y) {
    std::size_t row = static_cast<std::size_t>(plane_.width) * 4;
    if (rotation_ == 0) return out_ + static_cast<std::size_t>(y) * row;
    if (rotation_ == 180) return band_;
    return band_ + (y % band_rows) * row;
  }

  // Plane row y has been written to target(y).
  void done(std::uint32_t y) {
    if (rotation_ == 180) {
      kernels_.reverse_row(band_, plane_.width, out_ + static_cast<std::size_t>(plane_.height - 1 - y) * plane_.width * 4);
    } else if (rotation_ != 0 && (y % band_rows == band_rows - 1 || y == plane_.height - 1)) {
      turn_band(y - y % band_rows, y % band_rows + 1);
    }
  }

 private:
  // Plane rows first … first + count − 1 become output columns: at 90 degrees plane row y is
  // output column dh − 1 − y and plane column x output row x; at 270 degrees plane row y is
  // output column y and plane column x output row dw − 1 − x.
  void turn_band(std::uint32_t first, std::uint32_t count) {
    std::size_t row = static_cast<std::size_t>(plane_.width) * 4;
    auto step = static_cast<std::ptrdiff_t>(out_width_) * 4;
    if (count == band_rows) {
      const std::uint8_t* rows[band_rows];
      for (std::uint32_t t = 0; t < band_rows; ++t) rows[t] = band_ + t * row;
      if (rotation_ == 90) {
        kernels_.turn_rows(rows, plane_.width, out_ + 4 * static_cast<std::size_t>(plane_.height - first - band_rows), step, true);
      } else {
        kernels_.turn_rows(rows, plane_.width, out_ + (plane_.width - 1) * step + 4 * static_cast<std::size_t>(first), -step,
                           false);
      }
      return;
    }
    for (std::uint32_t x = 0; x < plane_.width; ++x) {
      for (std::uint32_t t = 0; t < count; ++t) {
        std::uint32_t y = first + t;
        std::size_t at = rotation_ == 90 ? static_cast<std::size_t>(x) * out_width_ + (plane_.height - 1 - y)
                                         : static_cast<std::size_t>(plane_.width - 1 - x) * out_width_ + y;
        std::memcpy(out_ + 4 * at, band_ + t * row + 4 * static_cast<std::size_t>(x), 4);
      }
    }
  }

  std::uint32_t rotation_;
  plane_size plane_;
  std::uint8_t* out_;
  std::uint32_t out_width_;
  const picture_kernels& kernels_;
  std::uint8_t* band_ = nullptr;
};

// The memory one thread uses for its rows.
struct row_buffers {
  growable_buffer& scratch;
  growable_buffer& luma_row;
  growable_buffer& chroma_row;
  growable_buffer& band;
};

// Plane rows first … end − 1 into the output. `first` is a multiple of band_rows, so that rows
// turned together are made by one thread.
bool convert_rows(frame_converter& c, row_buffers m, const delivered_frame& frame, const sources& src, plane_size plane,
                  const picture_kernels& k, std::uint32_t first, std::uint32_t end) {
  row_placer placer(c, plane, k);
  if (!m.band.reserve(placer.band_bytes() + alignment)) return false;
  placer.attach(m.band.data());
  if (frame.nv12) {
    plane_rows luma(src.main, src.pitch, 1, c.luma_horizontal, c.luma_vertical, k.horizontal_1, k);
    plane_rows chroma(src.chroma, src.pitch, 2, c.chroma_horizontal, c.chroma_vertical, k.horizontal_2, k);
    std::size_t luma_scratch = luma.scratch_bytes();
    if (!m.scratch.reserve(luma_scratch + chroma.scratch_bytes() + alignment) ||
        !m.luma_row.reserve(luma.row_bytes() + alignment) || !m.chroma_row.reserve(chroma.row_bytes() + alignment)) {
      return false;
    }
    luma.attach(m.scratch.data(), m.luma_row.data());
    chroma.attach(m.scratch.data() + luma_scratch, m.chroma_row.data());
    const yuv_split split = split_colour(c.colour);
    for (std::uint32_t y = first; y < end; ++y) {
      k.yuv_row(luma.row(y), chroma.row(y), plane.width, split, c.colour, placer.target(y));
      placer.done(y);
    }
    return true;
  }
  plane_rows rgb(src.main, src.pitch, 4, c.luma_horizontal, c.luma_vertical, k.horizontal_4, k);
  if (!m.scratch.reserve(rgb.scratch_bytes() + alignment) || !m.chroma_row.reserve(rgb.row_bytes() + alignment)) {
    return false;
  }
  rgb.attach(m.scratch.data(), m.chroma_row.data());
  for (std::uint32_t y = first; y < end; ++y) {
    k.bgrx_row(rgb.row(y), plane.width, placer.target(y));
    placer.done(y);
  }
  return true;
}

// Pictures from this many visible pixels up are shared with the helper threads when the converter
// allows it, in this many pieces: enough that a helper that starts late still takes some, few
// enough that the source rows read again at the edges of the pieces stay a small part of the work.
constexpr std::uint64_t shared_picture_pixels = 512 * 512;
constexpr std::uint32_t shared_pieces = 12;

struct shared_conversion {
  frame_converter& c;
  const delivered_frame& frame;
  const sources& src;
  plane_size plane;
  const picture_kernels& k;
  std::uint32_t piece_rows;

  static bool piece(void* context, std::uint32_t index, std::uint32_t worker) {
    auto& job = *static_cast<shared_conversion*>(context);
    frame_converter& c = job.c;
    row_memory& h = c.helper_memory[worker == 0 ? 0 : worker - 1];
    row_buffers m = worker == 0 ? row_buffers{c.scratch, c.luma_plane, c.chroma_plane, c.rotation_band}
                                : row_buffers{h.scratch, h.luma_row, h.chroma_row, h.band};
    std::uint32_t first = index * job.piece_rows;
    std::uint32_t end = first + job.piece_rows < job.plane.height ? first + job.piece_rows : job.plane.height;
    return first >= end || convert_rows(c, m, job.frame, job.src, job.plane, job.k, first, end);
  }
};

bool vector_convert(frame_converter& c, const delivered_frame& frame, const sources& src, plane_size plane,
                    const picture_kernels& k) {
  const bool shared = c.share_rows && plane.height >= 2 * shared_pieces * band_rows &&
                      static_cast<std::uint64_t>(frame.visible_width) * frame.visible_height >= shared_picture_pixels;
  if (!shared) {
    return convert_rows(c, row_buffers{c.scratch, c.luma_plane, c.chroma_plane, c.rotation_band}, frame, src, plane, k,
                        0, plane.height);
  }
  std::uint32_t piece_rows = (plane.height + shared_pieces - 1) / shared_pieces;
  piece_rows = (piece_rows + band_rows - 1) / band_rows * band_rows;
  shared_conversion job{c, frame, src, plane, k, piece_rows};
  return c.helper.run((plane.height + piece_rows - 1) / piece_rows, &shared_conversion::piece, &job);
}

}  // namespace

bool convert_picture(sample_buffer_view* sample, const delivered_frame& frame, frame_converter& converter) {
  plane_size plane;
  if (sample == nullptr || !fits_frame(frame) || !output_ready(converter, plane)) return false;
  if (!build_filters(converter, frame, plane)) return false;
  if (frame.nv12) colour_coefficients(converter, frame);

  picture_lock lock;
  if (!lock.open(*sample, frame)) return false;
  if (frame.nv12) {
    // The chroma of the last visible column pair, read as a whole pair, must lie within the row.
    std::uint64_t chroma_end = (frame.x0 & ~1u) + 2 * ((static_cast<std::uint64_t>(frame.visible_width) + 1) / 2);
    if (chroma_end > static_cast<std::uint64_t>(lock.pitch())) return false;
  }
  sources src = visible_sources(lock, frame);
  const picture_kernels* kernels = kernels_for(converter.path);
  if (kernels == nullptr) return reference_convert(converter, frame, src, plane);
  return vector_convert(converter, frame, src, plane, *kernels);
}

}  // namespace vortaline::picture
