// PNG on libpng: every colour type and depth to 8-bit BGR; the alpha channel is dropped, as a
// conversion to 24-bit BGR drops it (the colours under transparent pixels stay as stored).
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "media/platform/bgr_operations.h"
#include "media/platform/image_decoders_linux.h"

namespace vortaline::media {
namespace {

struct memory_input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
};

void read_memory(png_structp png, png_bytep out, png_size_t length) {
  auto* in = static_cast<memory_input*>(png_get_io_ptr(png));
  if (length > in->size - in->at) png_error(png, "truncated");
  std::memcpy(out, in->data + in->at, length);
  in->at += length;
}

// libpng prints a failure unless its handler leaves by the jump itself; warnings say nothing.
[[noreturn]] void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_quiet(png_structp, png_const_charp) {}

// A read structure over the file's bytes, destroyed on every path.
class png_reader {
 public:
  explicit png_reader(const std::vector<std::uint8_t>& bytes) : input_{bytes.data(), bytes.size(), 0} {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
    if (png_) info_ = png_create_info_struct(png_);
    if (info_) png_set_read_fn(png_, &input_, read_memory);
  }
  ~png_reader() {
    if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
  }
  png_reader(const png_reader&) = delete;
  png_reader& operator=(const png_reader&) = delete;
  bool ready() const { return info_ != nullptr; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  memory_input input_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// libpng jumps back to these setjmps on a failure; they touch only objects of their callers.
bool read_size(png_reader& reader, std::uint32_t* width, std::uint32_t* height) {
  if (setjmp(png_jmpbuf(reader.png()))) return false;
  png_read_info(reader.png(), reader.info());
  *width = png_get_image_width(reader.png(), reader.info());
  *height = png_get_image_height(reader.png(), reader.info());
  return true;
}

bool read_pixels(png_reader& reader, bgr_picture* out, std::vector<png_bytep>& rows) {
  png_structp png = reader.png();
  png_infop info = reader.info();
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_set_expand(png);          // palette, low-depth grey and tRNS to 8-bit channels
  png_set_scale_16(png);        // 16-bit channels to 8, rounded
  png_set_strip_alpha(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != std::size_t{png_get_image_width(png, info)} * 3) return false;
  if (!allocate_bgr(*out, png_get_image_width(png, info), png_get_image_height(png, info))) return false;
  rows.resize(out->height);
  for (std::uint32_t y = 0; y < out->height; ++y) rows[y] = out->pixels.data() + std::size_t{y} * out->stride;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  return true;
}

class png_frame final : public sized_frame {
 public:
  png_frame(file_bytes bytes, std::uint32_t width, std::uint32_t height)
      : sized_frame(width, height), bytes_(std::move(bytes)) {}

 protected:
  hresult decode(std::uint32_t, std::uint32_t, bgr_picture* out) override {
    png_reader reader(*bytes_);
    if (!reader.ready()) return e_outofmemory;
    std::vector<png_bytep> rows;
    return read_pixels(reader, out, rows) ? s_ok : wincodec_err_badimage;
  }

 private:
  file_bytes bytes_;
};

}  // namespace

hresult open_png_decoder(file_bytes bytes, std::unique_ptr<image_decoder>* decoder) {
  std::uint32_t width = 0, height = 0;
  {
    png_reader reader(*bytes);
    if (!reader.ready()) return e_outofmemory;
    if (!read_size(reader, &width, &height)) return wincodec_err_badheader;
  }
  auto frame = std::make_shared<png_frame>(std::move(bytes), width, height);
  *decoder = std::make_unique<frames_decoder>(image_guids::container_png, std::move(frame));
  return s_ok;
}

}  // namespace vortaline::media
