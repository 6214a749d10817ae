// TIFF on libtiff: every directory is a frame, decoded through libtiff's RGBA reader in the
// rows' stored order (the orientation tag is the caller's to apply), alpha dropped; floating-point
// samples, which that reader refuses, are read piece by piece.
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "media/platform/bgr_operations.h"
#include "media/platform/image_decoders_linux.h"

namespace vortaline::media {
namespace {

// libtiff's RGBA reader premultiplies unassociated alpha, which loses the colours stored under
// transparent pixels. Marked associated in the directory read into memory (the file is not
// touched), its samples pass as stored: what the Windows decoder hands over as straight RGBA,
// whose alpha the BGR conversion then drops, as it does for a PNG.
void keep_stored_colours(TIFF* tiff) {
  std::uint16_t count = 0;
  std::uint16_t* kinds = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) != 1 || count == 0 || !kinds ||
      kinds[0] != EXTRASAMPLE_UNASSALPHA)
    return;
  std::vector<std::uint16_t> associated(kinds, kinds + count);
  associated[0] = EXTRASAMPLE_ASSOCALPHA;
  TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, count, associated.data());
}

// One 32-bit floating-point sample, 0 to 1, as an 8-bit level (outside that range, the nearest
// end; not a number, 0).
std::uint8_t float_level(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 1.0f) return 255;
  return static_cast<std::uint8_t>(value * 255.0f + 0.5f);
}

// A directory of 32-bit floating-point samples, which libtiff's RGBA reader does not take: grey
// or RGB, with or without alpha, samples interleaved, in strips or tiles, scaled to 8 bits as
// the other deep formats are; alpha dropped.
hresult decode_float(TIFF* tiff, std::uint32_t width, std::uint32_t height, bgr_picture* out) {
  std::uint16_t bits = 0, samples = 1, planar = PLANARCONFIG_CONTIG, photometric = 0;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) != 1) return wincodec_err_unsupportedpixelformat;
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK && (samples == 1 || samples == 2);
  const bool rgb = photometric == PHOTOMETRIC_RGB && (samples == 3 || samples == 4);
  if (bits != 32 || planar != PLANARCONFIG_CONTIG || !(grey || rgb)) return wincodec_err_unsupportedpixelformat;
  if (width == 0 || height == 0) return wincodec_err_badimage;
  if (!allocate_bgr(*out, width, height)) return e_outofmemory;
  // Each piece (a strip, or a tile) is read whole and its pixels put in place.
  const bool tiled = TIFFIsTiled(tiff) != 0;
  std::uint32_t piece_width = width, piece_height = 0;
  if (tiled) {
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &piece_width);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &piece_height);
  } else {
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &piece_height);
    if (piece_height > height) piece_height = height;
  }
  const tmsize_t piece_size = tiled ? TIFFTileSize(tiff) : TIFFStripSize(tiff);
  // A piece is never much larger than the picture (a tile may reach past its edges): a header
  // that says otherwise would only make the reader take memory for nothing.
  const std::uint64_t piece_pixels = std::uint64_t{piece_width} * piece_height;
  if (piece_width == 0 || piece_height == 0 || piece_size <= 0 ||
      static_cast<std::uint64_t>(piece_size) < piece_pixels * samples * 4 ||
      piece_pixels > std::uint64_t{width} * height * 4 + (std::uint64_t{1} << 20))
    return wincodec_err_badimage;
  std::vector<float> piece;
  piece.resize(static_cast<std::size_t>(piece_size) / sizeof(float) + 1);
  for (std::uint32_t y0 = 0; y0 < height; y0 += piece_height) {
    for (std::uint32_t x0 = 0; x0 < width; x0 += piece_width) {
      tmsize_t read = tiled ? TIFFReadTile(tiff, piece.data(), x0, y0, 0, 0)
                            : TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, y0, 0), piece.data(), piece_size);
      if (read < 0) return wincodec_err_badimage;
      for (std::uint32_t y = y0; y < height && y < y0 + piece_height; ++y) {
        const float* in = piece.data() + std::size_t{y - y0} * piece_width * samples;
        std::uint8_t* row = out->pixels.data() + std::size_t{y} * out->stride;
        for (std::uint32_t x = x0; x < width && x < x0 + piece_width; ++x) {
          const float* p = in + std::size_t{x - x0} * samples;
          row[x * 3 + 0] = float_level(grey ? p[0] : p[2]);
          row[x * 3 + 1] = float_level(grey ? p[0] : p[1]);
          row[x * 3 + 2] = float_level(p[0]);
        }
      }
    }
  }
  return s_ok;
}

struct memory_file {
  file_bytes bytes;
  toff_t at = 0;
};

tmsize_t read_memory(thandle_t handle, void* out, tmsize_t length) {
  auto* f = static_cast<memory_file*>(handle);
  toff_t size = f->bytes->size();
  if (length < 0 || f->at >= size) return 0;
  toff_t n = static_cast<toff_t>(length);
  if (n > size - f->at) n = size - f->at;
  std::memcpy(out, f->bytes->data() + f->at, static_cast<std::size_t>(n));
  f->at += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t write_nothing(thandle_t, void*, tmsize_t) { return 0; }
toff_t seek_memory(thandle_t handle, toff_t offset, int whence) {
  auto* f = static_cast<memory_file*>(handle);
  toff_t base = whence == SEEK_CUR ? f->at : (whence == SEEK_END ? f->bytes->size() : 0);
  f->at = base + offset;
  return f->at;
}
int close_nothing(thandle_t) { return 0; }
toff_t size_of(thandle_t handle) { return static_cast<memory_file*>(handle)->bytes->size(); }
int map_nothing(thandle_t, void**, toff_t*) { return 0; }
void unmap_nothing(thandle_t, void*, toff_t) {}

// The open file and its reading position; frames share it and pick their directory first.
struct tiff_state {
  memory_file file;
  TIFF* tiff = nullptr;
  ~tiff_state() {
    if (tiff) TIFFClose(tiff);
  }
};

class tiff_frame final : public sized_frame {
 public:
  tiff_frame(std::shared_ptr<tiff_state> state, std::uint16_t index, std::uint32_t width, std::uint32_t height)
      : sized_frame(width, height), state_(std::move(state)), index_(index) {}
  hresult metadata_ushort(const char* query, std::uint16_t* value) override {
    if (std::strcmp(query, "/ifd/{ushort=274}") != 0) return wincodec_err_propertynotfound;
    std::uint16_t orientation = 0;
    if (!TIFFSetDirectory(state_->tiff, index_) || TIFFGetField(state_->tiff, TIFFTAG_ORIENTATION, &orientation) != 1)
      return wincodec_err_propertynotfound;
    *value = orientation;
    return s_ok;
  }

 protected:
  hresult decode(std::uint32_t, std::uint32_t, bgr_picture* out) override {
    TIFF* tiff = state_->tiff;
    if (!TIFFSetDirectory(tiff, index_)) return wincodec_err_badimage;
    std::uint16_t sample_format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sample_format);
    if (sample_format == SAMPLEFORMAT_IEEEFP) return decode_float(tiff, width_, height_, out);
    keep_stored_colours(tiff);
    char message[1024];
    TIFFRGBAImage image{};
    if (!TIFFRGBAImageOK(tiff, message) || !TIFFRGBAImageBegin(&image, tiff, 0, message))
      return wincodec_err_unsupportedpixelformat;
    // Asking for the file's own orientation keeps the rows as stored: libtiff would otherwise
    // flip some orientations itself, and the caller turns the picture by the tag.
    image.req_orientation = image.orientation;
    std::vector<std::uint32_t> raster;
    bool ok = allocate_bgr(*out, image.width, image.height);
    if (ok) {
      raster.resize(std::size_t{image.width} * image.height);
      ok = TIFFRGBAImageGet(&image, raster.data(), image.width, image.height) == 1;
    }
    TIFFRGBAImageEnd(&image);
    if (!ok) return out->pixels.empty() ? e_outofmemory : wincodec_err_badimage;
    for (std::uint32_t y = 0; y < out->height; ++y) {
      const std::uint32_t* in = raster.data() + std::size_t{y} * out->width;
      std::uint8_t* row = out->pixels.data() + std::size_t{y} * out->stride;
      for (std::uint32_t x = 0; x < out->width; ++x) {
        row[x * 3 + 0] = static_cast<std::uint8_t>(TIFFGetB(in[x]));
        row[x * 3 + 1] = static_cast<std::uint8_t>(TIFFGetG(in[x]));
        row[x * 3 + 2] = static_cast<std::uint8_t>(TIFFGetR(in[x]));
      }
    }
    return s_ok;
  }

 private:
  std::shared_ptr<tiff_state> state_;
  std::uint16_t index_;
};

class tiff_decoder final : public image_decoder {
 public:
  tiff_decoder(std::shared_ptr<tiff_state> state, std::uint32_t count) : state_(std::move(state)), count_(count) {}
  hresult container_format(guid* format) override {
    *format = image_guids::container_tiff;
    return s_ok;
  }
  hresult frame_count(std::uint32_t* count) override {
    *count = count_;
    return s_ok;
  }
  hresult frame(std::uint32_t index, std::shared_ptr<image_frame>* frame) override {
    if (index >= count_ || !TIFFSetDirectory(state_->tiff, static_cast<tdir_t>(index))) return wincodec_err_badimage;
    std::uint32_t width = 0, height = 0;
    TIFFGetField(state_->tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(state_->tiff, TIFFTAG_IMAGELENGTH, &height);
    *frame = std::make_shared<tiff_frame>(state_, static_cast<std::uint16_t>(index), width, height);
    return s_ok;
  }

 private:
  std::shared_ptr<tiff_state> state_;
  std::uint32_t count_;
};

// Directories beyond this are not counted (a loop of directories ends here too).
constexpr std::uint32_t max_tiff_frames = 65535;

}  // namespace

hresult open_tiff_decoder(file_bytes bytes, std::unique_ptr<image_decoder>* decoder) {
  // libtiff's messages would go to standard error; its results are enough.
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  auto state = std::make_shared<tiff_state>();
  state->file.bytes = std::move(bytes);
  state->tiff = TIFFClientOpen("picture", "rm", &state->file, read_memory, write_nothing, seek_memory, close_nothing,
                               size_of, map_nothing, unmap_nothing);
  if (!state->tiff) return wincodec_err_badheader;
  tdir_t count = TIFFNumberOfDirectories(state->tiff);
  if (count < 1) return wincodec_err_badheader;
  std::uint32_t frames = count > max_tiff_frames ? max_tiff_frames : count;
  *decoder = std::make_unique<tiff_decoder>(std::move(state), frames);
  return s_ok;
}

}  // namespace vortaline::media
