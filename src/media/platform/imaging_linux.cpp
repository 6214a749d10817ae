// The imaging factory on Linux: the file's format told by its first bytes, a decoder per
// format (image_*_linux.cpp), the stages of the chain, and a PNG writer on libpng. A chain is
// made into pixels from the top when the writer pulls it: a reduction asks the frame for its
// pixels at the reduced size (so JPEG can decode at a smaller DCT scale) and turns only the
// reduced picture.
#include <fcntl.h>
#include <libheif/heif.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/durable_file_linux.h"
#include "media/platform/bgr_operations.h"
#include "media/platform/exif_reader.h"
#include "media/platform/image_decoders_linux.h"
#include "media/platform/windows_errors.h"

namespace vortaline::media {
namespace {

// zlib level of the PNG files written: the fastest that still compresses photos well, with the
// SUB row filter (the cheapest filter that helps photographic rows).
constexpr int png_compression_level = 1;

// Closes the descriptor on every way out of read_file, early returns included. A negative value
// means open failed, so there is nothing to close.
struct fd_closer {
  int fd;
  ~fd_closer() {
    if (fd >= 0) close(fd);
  }
};

// Reads a whole regular file into `bytes`. The size taken at fstat is the upper bound: a file that
// grows meanwhile is cut there, one that shrinks gives a shorter vector.
hresult read_file(const std::string& path, std::vector<std::uint8_t>* bytes) {
  fd_closer file{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)};
  if (file.fd < 0) return hresult_from_errno(errno);
  struct stat st {};
  if (fstat(file.fd, &st) != 0) return hresult_from_errno(errno);
  // A directory can be opened read-only, so the kind is checked here: EISDIR for a directory,
  // EACCES for devices, pipes and the like.
  if (!S_ISREG(st.st_mode)) return hresult_from_errno(S_ISDIR(st.st_mode) ? EISDIR : EACCES);
  bytes->resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < bytes->size()) {
    ssize_t n = read(file.fd, bytes->data() + done, bytes->size() - done);
    // A signal arrived before any byte was read; the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return hresult_from_errno(errno);
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  // Drops the zero-filled tail left when the end came before the size fstat gave.
  bytes->resize(done);
  return s_ok;
}

// The length comes from strlen, so `text` cannot hold a zero byte; signatures with one go through
// memcmp in decoder_for. A short file is simply no match: "WEBP" at 8 needs at least 12 bytes.
bool starts_with(const std::vector<std::uint8_t>& b, std::size_t at, const char* text) {
  std::size_t n = std::strlen(text);
  return b.size() >= at + n && std::memcmp(b.data() + at, text, n) == 0;
}

using open_function = hresult (*)(file_bytes, std::unique_ptr<image_decoder>*);

// A HEIF or AVIF file with a still image. libheif's check knows the main brands of still images
// only; an image sequence ("avis", "msf1") whose compatible brands name a still image ("avif",
// "mif1") holds one too, its primary item, which libheif reads like any other.
bool heif_still_image(const std::vector<std::uint8_t>& b) {
  // An ISO media file opens with a box whose first four bytes are its size, so the type stands at
  // offset 4.
  if (!starts_with(b, 4, "ftyp")) return false;
  // The whole ftyp box, of which the first 64 bytes are enough for libheif's check.
  constexpr std::size_t largest_ftyp = 4096;
  // Never more than the file holds: a 30-byte file gives 30 here and 30 to the check below, a
  // 10000-byte file gives 4096 and 64.
  const int head = static_cast<int>(b.size() < largest_ftyp ? b.size() : largest_ftyp);
  if (heif_check_filetype(b.data(), head < 64 ? head : 64) == heif_filetype_yes_supported) return true;
  // The brand test can also answer with a negative error code, which would count as true, hence
  // the comparison with 1.
  return heif_has_compatible_brand(b.data(), head, "avif") == 1 || heif_has_compatible_brand(b.data(), head, "mif1") == 1;
}

// The decoder for the file's first bytes, or nullptr when no decoder knows them.
open_function decoder_for(const std::vector<std::uint8_t>& b) {
  // The first match wins, and each test checks the length before it touches a byte, so an empty
  // file falls through to nullptr.
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return open_jpeg_decoder;
  if (starts_with(b, 0, "\x89PNG\r\n\x1a\n")) return open_png_decoder;
  if (starts_with(b, 0, "GIF87a") || starts_with(b, 0, "GIF89a")) return open_gif_decoder;
  // The big-endian mark has a zero byte in the middle, where starts_with would stop after "MM"; it
  // is compared by length instead.
  if (starts_with(b, 0, "II*") || (b.size() >= 4 && std::memcmp(b.data(), "MM\0*", 4) == 0)) return open_tiff_decoder;
  if (starts_with(b, 0, "RIFF") && starts_with(b, 8, "WEBP")) return open_webp_decoder;
  if (heif_still_image(b)) return open_heif_decoder;
  // Two letters alone would match plain text beginning with "BM", so a minimum length is asked for
  // as well.
  if (starts_with(b, 0, "BM") && b.size() >= 26) return open_bmp_decoder;
  // Bytes 4 and 5 are the number of images; an icon file that declares none is not taken.
  if (b.size() >= 6 && std::memcmp(b.data(), "\0\0\1\0", 4) == 0 && (b[4] | b[5]) != 0) return open_ico_decoder;
  if (starts_with(b, 0, "DDS ")) return open_dds_decoder;
  return nullptr;
}

// Null both for an empty pointer and for a source that cannot render. The stages are made only
// after this test succeeds, which is why their render methods use the result unchecked.
linux_renderable* renderable(const std::shared_ptr<image_source>& source) {
  return dynamic_cast<linux_renderable*>(source.get());
}

class bgr_converter final : public image_converter, public linux_renderable {
 public:
  hresult initialize_bgr24(std::shared_ptr<image_source> source) override {
    if (!renderable(source)) return e_invalidarg;
    // Reached only with a renderable source, so a refused one leaves any earlier source in place.
    source_ = std::move(source);
    return s_ok;
  }
  hresult size(std::uint32_t* width, std::uint32_t* height) override {
    if (!source_) return e_fail;
    return source_->size(width, height);
  }
  // Every frame is decoded to 24-bit BGR already.
  hresult render(std::uint32_t width, std::uint32_t height, bgr_picture* out) override {
    if (!source_) return e_fail;
    return renderable(source_)->render(width, height, out);
  }

 private:
  std::shared_ptr<image_source> source_;
};

// Reports the size after the turn, but asks its source for the size before it. With a quarter turn
// over a 4000x3000 source, size gives 3000x4000, and a request for 300x400 becomes 400x300 for the
// source, so only the small picture is turned.
class flip_rotator final : public image_source, public linux_renderable {
 public:
  flip_rotator(std::shared_ptr<image_source> source, image_transform how) : source_(std::move(source)), how_(how) {}
  hresult size(std::uint32_t* width, std::uint32_t* height) override {
    std::uint32_t w = 0, h = 0;
    hresult hr = source_->size(&w, &h);
    if (failed(hr)) return hr;
    transformed_size(how_, w, h, width, height);
    return s_ok;
  }
  hresult render(std::uint32_t width, std::uint32_t height, bgr_picture* out) override {
    std::uint32_t w, h;
    transformed_size(how_, width, height, &w, &h);  // the same swap maps back
    bgr_picture upright;
    hresult hr = renderable(source_)->render(w, h, &upright);
    if (failed(hr)) return hr;
    return transform_bgr(upright, how_, out);
  }

 private:
  std::shared_ptr<image_source> source_;
  image_transform how_;
};

// Does no scaling itself: it announces the reduced size and hands the requested one down to the
// frame, which does the reduction.
class fant_scaler final : public image_source, public linux_renderable {
 public:
  fant_scaler(std::shared_ptr<image_source> source, std::uint32_t width, std::uint32_t height)
      : source_(std::move(source)), width_(width), height_(height) {}
  hresult size(std::uint32_t* width, std::uint32_t* height) override {
    *width = width_;
    *height = height_;
    return s_ok;
  }
  hresult render(std::uint32_t width, std::uint32_t height, bgr_picture* out) override {
    // Smaller requests are allowed, so stacked reductions cost one: 200x150 over 800x600 over a
    // 4000x3000 frame reaches the frame as a single request for 200x150.
    if (width > width_ || height > height_) return e_invalidarg;
    return renderable(source_)->render(width, height, out);
  }

 private:
  std::shared_ptr<image_source> source_;
  std::uint32_t width_, height_;
};

// Reached by the write callback through libpng's io pointer. It belongs to the writer, so the
// error survives the jump out of libpng.
struct file_output {
  std::FILE* file = nullptr;
  int error = 0;  // errno of the first failed write
};

void write_to_file(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<file_output*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, length, out->file) != length) {
    // The value must not be zero, since write_source reads zero as "no write failed"; EIO stands
    // in when errno was not set.
    if (out->error == 0) out->error = errno ? errno : EIO;
    // Does not return: png_fail jumps to the setjmp in encode_png.
    png_error(png, "write");
  }
}
// Given explicitly so that libpng does not flush by itself; commit does it once at the end.
void flush_nothing(png_structp) {}
// libpng prints a failure unless its handler leaves by the jump itself; warnings say nothing.
[[noreturn]] void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_quiet(png_structp, png_const_charp) {}

// libpng jumps back here on a failure; only objects of the caller are touched.
bool encode_png(png_structp png, png_infop info, file_output* output, const bgr_picture& picture) {
  // Has to come before the other libpng calls here, because png_fail jumps to this point. The
  // second return, with a nonzero value, ends the function.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, output, write_to_file, flush_nothing);
  png_set_compression_level(png, png_compression_level);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The header declares RGB while the rows in memory start with blue; libpng swaps the two as it
  // writes each row.
  png_set_bgr(png);
  // The row offset is worked out in size_t: row 50000 at a stride of 90000 bytes begins at
  // 4500000000, past what 32 bits hold.
  for (std::uint32_t y = 0; y < picture.height; ++y)
    png_write_row(png, picture.pixels.data() + std::size_t{y} * picture.stride);
  png_write_end(png, info);
  return true;
}

// Owns the FILE it is given. The order is begin, write_source, commit; destroyed without a commit,
// it closes the file but does not delete it.
class libpng_writer final : public png_writer {
 public:
  explicit libpng_writer(std::FILE* file) { output_.file = file; }
  ~libpng_writer() override {
    if (output_.file) std::fclose(output_.file);
  }
  hresult begin(std::uint32_t width, std::uint32_t height) override {
    // Zero is refused also because a width of 0 marks a writer that has not begun.
    if (width == 0 || height == 0 || width > png_user_width_limit || height > png_user_width_limit)
      return e_invalidarg;
    width_ = width;
    height_ = height;
    return s_ok;
  }
  hresult write_source(image_source& source) override {
    auto* r = dynamic_cast<linux_renderable*>(&source);
    if (!r || width_ == 0) return e_invalidarg;
    bgr_picture picture;
    // Pulls the whole chain at the final size before libpng is started, so a failed render has
    // written nothing to the file.
    hresult hr = r->render(width_, height_, &picture);
    if (failed(hr)) return hr;
    // encode_png takes the header's size and the row count from the picture, so a mismatch would
    // yield a file of another size than begin was told.
    if (picture.width != width_ || picture.height != height_) return e_fail;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = info && encode_png(png, info, &output_, picture);
    // Runs after failures too, since encode_png turns libpng's jump into a plain false.
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    // A failed write is reported with its errno; a failure within libpng itself has none and
    // becomes e_fail.
    if (!ok) return output_.error ? hresult_from_errno(output_.error) : e_fail;
    written_ = true;
    return s_ok;
  }
  hresult commit() override {
    if (!written_) return e_fail;
    std::FILE* file = output_.file;
    // The handle is closed below whatever happens, so the member is cleared first to keep the
    // destructor from closing it again.
    output_.file = nullptr;
    // Order matters: fflush hands the stdio buffer to the kernel, and only then can flushing the
    // descriptor cover all the bytes.
    int e = std::fflush(file) == 0 ? flush_to_disk(fileno(file)) : errno;
    bool flushed = e == 0;
    // Closing can fail as well, but its error counts only when nothing failed before; the first
    // error is the one returned.
    if (std::fclose(file) != 0 && flushed) {
      flushed = false;
      e = errno;
    }
    return flushed ? s_ok : hresult_from_errno(e);
  }

 private:
  // libpng refuses wider or taller pictures by default.
  static constexpr std::uint32_t png_user_width_limit = 1000000;
  file_output output_;
  std::uint32_t width_ = 0, height_ = 0;
  bool written_ = false;
};

class linux_image_factory final : public image_factory {
 public:
  hresult open_decoder(const os_string& path, std::unique_ptr<image_decoder>* decoder) override {
    // Cleared first, so no failure below leaves the caller with an earlier decoder.
    decoder->reset();
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    hresult hr = read_file(path, bytes.get());
    if (failed(hr)) return hr;
    open_function open = decoder_for(*bytes);
    if (!open) return wincodec_err_componentnotfound;
    return open(std::move(bytes), decoder);
  }
  // Names the same nine formats that decoder_for recognises; a format added to one belongs in the
  // other.
  hresult decoder_containers(std::vector<guid>* containers) override {
    *containers = {image_guids::container_jpeg, image_guids::container_png, image_guids::container_gif,
                   image_guids::container_tiff, image_guids::container_webp, image_guids::container_heif,
                   image_guids::container_bmp,  image_guids::container_ico,  image_guids::container_dds};
    return s_ok;
  }
  hresult create_converter(std::shared_ptr<image_converter>* converter) override {
    *converter = std::make_shared<bgr_converter>();
    return s_ok;
  }
  hresult flip_rotate(std::shared_ptr<image_source> source, image_transform how,
                      std::shared_ptr<image_source>* stage) override {
    // flip_rotator dereferences its source without a test, so an empty or non-renderable one has
    // to be stopped here.
    if (!renderable(source)) return e_invalidarg;
    *stage = std::make_shared<flip_rotator>(std::move(source), how);
    return s_ok;
  }
  hresult scale_fant(std::shared_ptr<image_source> source, std::uint32_t width, std::uint32_t height,
                     std::shared_ptr<image_source>* stage) override {
    std::uint32_t w = 0, h = 0;
    // The renderable test comes first because it also rejects a null source before size is called
    // on it. Only reductions pass: a 1000x500 source accepts 1000x250 but not 1001x500.
    if (!renderable(source) || failed(source->size(&w, &h)) || width == 0 || height == 0 || width > w || height > h)
      return e_invalidarg;
    *stage = std::make_shared<fant_scaler>(std::move(source), width, height);
    return s_ok;
  }
  hresult create_png_writer(const os_string& path, std::unique_ptr<png_writer>* writer) override {
    // An existing file is emptied at this moment, before anything is rendered; "e" keeps the
    // descriptor from programs started later.
    std::FILE* file = std::fopen(path.c_str(), "wbe");
    if (!file) return hresult_from_errno(errno);
    *writer = std::make_unique<libpng_writer>(file);
    return s_ok;
  }
};

}  // namespace

// Answers a single query, the orientation tag under this format's metadata root, compared as a
// whole string. An empty root means there is no metadata to ask, and a tag stored as another type
// gets its own error.
hresult linux_frame::metadata_ushort(const char* query, std::uint16_t* value) {
  std::string wanted = std::string(metadata_root()) + "/{ushort=274}";
  if (*metadata_root() == 0 || wanted != query) return wincodec_err_propertynotfound;
  exif_value v = tiff_ifd0_value(metadata_tiff(), exif_orientation_tag);
  if (v.kind == exif_value_kind::absent) return wincodec_err_propertynotfound;
  if (v.kind != exif_value_kind::ushort_value) return wincodec_err_unexpectedmetadatatype;
  *value = v.value;
  return s_ok;
}

// Asks the decoder for the reduced size and evens out the rest. For a 4000x3000 frame wanted at
// 900x675, a decoder may return 1000x750, which is then averaged down to 900x675.
hresult linux_frame::render(std::uint32_t width, std::uint32_t height, bgr_picture* out) {
  std::uint32_t w = 0, h = 0;
  hresult hr = size(&w, &h);
  if (failed(hr)) return hr;
  if (width > w || height > h) return e_invalidarg;
  bool reduce = width != w || height != h;
  bgr_picture decoded;
  // Zeros ask for the full size; that picture goes straight into `out`, without the intermediate
  // one.
  hr = decode(reduce ? width : 0, reduce ? height : 0, reduce ? &decoded : out);
  if (failed(hr) || !reduce) return hr;
  // A decoder may return more than was asked but not less, as the step below only reduces.
  if (decoded.width < width || decoded.height < height) return e_fail;
  if (decoded.width == width && decoded.height == height) {
    *out = std::move(decoded);
    return s_ok;
  }
  return scale_bgr_area(decoded, width, height, out);
}

// Has no step that reports a failure, so `failure` is reset to step none and a null name.
hresult create_image_factory(std::unique_ptr<image_factory>* factory, start_failure* failure) {
  *failure = {};
  *factory = std::make_unique<linux_image_factory>();
  return s_ok;
}

}  // namespace vortaline::media
