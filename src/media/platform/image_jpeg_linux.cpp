// JPEG on libjpeg-turbo: BGR straight from the decoder, DCT scaling when the picture is wanted
// at half its size or less, and the EXIF orientation from the file's APP1 segment.
#include <csetjmp>
#include <cstdio>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

#include "media/platform/bgr_operations.h"
#include "media/platform/exif_reader.h"
#include "media/platform/image_decoders_linux.h"

namespace vortaline::media {
namespace {

struct jpeg_failure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void jpeg_fail(j_common_ptr info) {
  std::longjmp(reinterpret_cast<jpeg_failure*>(info->err)->jump, 1);
}

// Warnings are quiet, except a file that ends before its picture does: Windows does not show a
// picture whose data is cut short, and neither do we.
void jpeg_warning(j_common_ptr info, int level) {
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) jpeg_fail(info);
}

void jpeg_quiet(j_common_ptr) {}

// A decompressor over the file's bytes, destroyed on every path. The library may fail in its
// very first calls (an empty buffer is refused by the memory source), so nothing is asked of it
// before open() has set the point its failures jump back to.
class jpeg_reader {
 public:
  jpeg_reader() {
    info_.err = jpeg_std_error(&failure_.manager);
    failure_.manager.error_exit = jpeg_fail;
    failure_.manager.emit_message = jpeg_warning;
    failure_.manager.output_message = jpeg_quiet;
  }
  // Safe whether or not open() got far: the library destroys only what it made.
  ~jpeg_reader() { jpeg_destroy_decompress(&info_); }
  jpeg_reader(const jpeg_reader&) = delete;
  jpeg_reader& operator=(const jpeg_reader&) = delete;

  // False when the library refused the bytes.
  bool open(const std::vector<std::uint8_t>& bytes) {
    if (setjmp(failure_.jump)) return false;
    jpeg_create_decompress(&info_);
    jpeg_mem_src(&info_, bytes.data(), static_cast<unsigned long>(bytes.size()));
    return true;
  }

  jpeg_decompress_struct& info() { return info_; }
  std::jmp_buf& jump() { return failure_.jump; }

 private:
  jpeg_decompress_struct info_{};
  jpeg_failure failure_{};
};

// The DCT scale (numerator over 8) for a picture wanted at min_width × min_height: the smallest
// whose picture keeps at least twice the wanted size on both sides, so that the area reduction
// that follows still averages two or more decoded pixels per output pixel; 8 (none) unless that
// is half the size or less.
unsigned dct_scale(std::uint32_t width, std::uint32_t height, std::uint32_t min_width, std::uint32_t min_height) {
  if (min_width == 0 || min_height == 0) return 8;
  for (unsigned m = 1; m <= 4; ++m) {
    std::uint64_t w = (std::uint64_t{width} * m + 7) / 8, h = (std::uint64_t{height} * m + 7) / 8;
    if (w >= 2 * std::uint64_t{min_width} && h >= 2 * std::uint64_t{min_height}) return m;
  }
  return 8;
}

// The library jumps back to the setjmp of these two on a failure; they touch only objects that
// live in their callers, so the jump skips no destructor.
bool read_header(jpeg_reader& reader) {
  if (setjmp(reader.jump())) return false;
  jpeg_read_header(&reader.info(), TRUE);
  return true;
}

bool decode_pixels(jpeg_reader& reader, unsigned scale, bgr_picture* out, std::vector<std::uint8_t>& cmyk_row) {
  if (setjmp(reader.jump())) return false;
  jpeg_decompress_struct& info = reader.info();
  jpeg_read_header(&info, TRUE);
  info.scale_num = scale;
  info.scale_denom = 8;
  bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  jpeg_start_decompress(&info);
  if (!allocate_bgr(*out, info.output_width, info.output_height)) return false;
  if (cmyk) cmyk_row.resize(std::size_t{info.output_width} * 4);
  while (info.output_scanline < info.output_height) {
    std::uint8_t* row = out->pixels.data() + std::size_t{info.output_scanline} * out->stride;
    JSAMPROW rows[1] = {cmyk ? cmyk_row.data() : row};
    jpeg_read_scanlines(&info, rows, 1);
    if (cmyk) {
      // Adobe's CMYK JPEGs store the inks inverted: each channel times the black, over 255.
      for (std::uint32_t x = 0; x < info.output_width; ++x) {
        const std::uint8_t* p = cmyk_row.data() + std::size_t{x} * 4;
        row[x * 3 + 0] = static_cast<std::uint8_t>(p[2] * p[3] / 255);
        row[x * 3 + 1] = static_cast<std::uint8_t>(p[1] * p[3] / 255);
        row[x * 3 + 2] = static_cast<std::uint8_t>(p[0] * p[3] / 255);
      }
    }
  }
  jpeg_finish_decompress(&info);
  return true;
}

class jpeg_frame final : public sized_frame {
 public:
  jpeg_frame(file_bytes bytes, std::uint32_t width, std::uint32_t height)
      : sized_frame(width, height), bytes_(std::move(bytes)) {}

 protected:
  hresult decode(std::uint32_t min_width, std::uint32_t min_height, bgr_picture* out) override {
    jpeg_reader reader;
    std::vector<std::uint8_t> cmyk_row;
    if (!reader.open(*bytes_) || !decode_pixels(reader, dct_scale(width_, height_, min_width, min_height), out, cmyk_row))
      return wincodec_err_badimage;
    return s_ok;
  }
  const char* metadata_root() const override { return "/app1/ifd"; }
  std::span<const std::uint8_t> metadata_tiff() override { return jpeg_exif_tiff(*bytes_); }

 private:
  file_bytes bytes_;
};

}  // namespace

hresult open_jpeg_decoder(file_bytes bytes, std::unique_ptr<image_decoder>* decoder) {
  std::uint32_t width = 0, height = 0;
  {
    jpeg_reader reader;
    if (!reader.open(*bytes) || !read_header(reader)) return wincodec_err_badheader;
    width = reader.info().image_width;
    height = reader.info().image_height;
  }
  auto frame = std::make_shared<jpeg_frame>(std::move(bytes), width, height);
  *decoder = std::make_unique<frames_decoder>(image_guids::container_jpeg, std::move(frame));
  return s_ok;
}

}  // namespace vortaline::media
