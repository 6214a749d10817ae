// GIF on giflib. Each frame is the frame's own picture at the size and with the colour table of
// its image descriptor, not composed over the frames before it (what the Windows decoder hands
// out); a transparent index shows its table colour, as a conversion to 24-bit BGR shows it.
#include <gif_lib.h>

#include <cstring>

#include "media/platform/bgr_operations.h"
#include "media/platform/image_decoders_linux.h"

namespace vortaline::media {
namespace {

// Unpacks a GIF held in memory in one go through giflib, and later turns a frame's colour indices
// into BGR rows on request. Opening reads through a cursor on the stack, checks the frame sizes
// and hands one GifFileType to the decoder. The decoder and the frames it makes share that
// structure and only read it, so a frame stays usable after its decoder is gone, and the last
// owner closes it.
struct memory_input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
};

// Copies what is left when giflib asks for more, and the short count tells it that the input ran
// out. With 10 bytes left and 255 wanted, 10 are copied and the next call returns 0.
int read_memory(GifFileType* gif, GifByteType* out, int length) {
  auto* in = static_cast<memory_input*>(gif->UserData);
  std::size_t n = static_cast<std::size_t>(length < 0 ? 0 : length);
  if (n > in->size - in->at) n = in->size - in->at;
  std::memcpy(out, in->data + in->at, n);
  in->at += n;
  return static_cast<int>(n);
}

struct gif_closer {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using gif_handle = std::unique_ptr<GifFileType, gif_closer>;

class gif_decoder;

class gif_frame final : public linux_frame {
 public:
  gif_frame(std::shared_ptr<const GifFileType> gif, int index) : gif_(std::move(gif)), index_(index) {}
  hresult size(std::uint32_t* width, std::uint32_t* height) override {
    const GifImageDesc& d = gif_->SavedImages[index_].ImageDesc;
    *width = static_cast<std::uint32_t>(d.Width);
    *height = static_cast<std::uint32_t>(d.Height);
    return s_ok;
  }

 protected:
  hresult decode(std::uint32_t, std::uint32_t, bgr_picture* out) override {
    const SavedImage& image = gif_->SavedImages[index_];
    // A frame's own table wins over the file's global one; with neither, the indices have no
    // colours and the frame is refused.
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif_->SColorMap;
    if (!map || !image.RasterBits) return wincodec_err_badimage;
    std::uint32_t w = static_cast<std::uint32_t>(image.ImageDesc.Width);
    std::uint32_t h = static_cast<std::uint32_t>(image.ImageDesc.Height);
    if (!allocate_bgr(*out, w, h)) return e_outofmemory;
    for (std::uint32_t y = 0; y < h; ++y) {
      const GifByteType* in = image.RasterBits + std::size_t{y} * w;
      std::uint8_t* row = out->pixels.data() + std::size_t{y} * out->stride;
      for (std::uint32_t x = 0; x < w; ++x) {
        int i = in[x];
        // An index past the end of the table gives black instead of a read outside it: with 4
        // colours, index 3 is the last one looked up.
        GifColorType c = i < map->ColorCount ? map->Colors[i] : GifColorType{0, 0, 0};
        row[x * 3 + 0] = c.Blue;
        row[x * 3 + 1] = c.Green;
        row[x * 3 + 2] = c.Red;
      }
    }
    return s_ok;
  }

 private:
  std::shared_ptr<const GifFileType> gif_;
  int index_;
};

class gif_decoder final : public image_decoder {
 public:
  explicit gif_decoder(std::shared_ptr<const GifFileType> gif) : gif_(std::move(gif)) {}
  hresult container_format(guid* format) override {
    *format = image_guids::container_gif;
    return s_ok;
  }
  hresult frame_count(std::uint32_t* count) override {
    *count = static_cast<std::uint32_t>(gif_->ImageCount);
    return s_ok;
  }
  hresult frame(std::uint32_t index, std::shared_ptr<image_frame>* frame) override {
    if (index >= static_cast<std::uint32_t>(gif_->ImageCount)) return e_invalidarg;
    *frame = std::make_shared<gif_frame>(gif_, static_cast<int>(index));
    return s_ok;
  }

 private:
  std::shared_ptr<const GifFileType> gif_;
};

}  // namespace

hresult open_gif_decoder(file_bytes bytes, std::unique_ptr<image_decoder>* decoder) {
  memory_input input{bytes->data(), bytes->size(), 0};
  int error = 0;
  gif_handle gif(DGifOpen(&input, read_memory, &error));
  if (!gif) return error == D_GIF_ERR_NOT_ENOUGH_MEM ? e_outofmemory : wincodec_err_badheader;
  // The whole file is read here: the frame count needs every frame's descriptor.
  if (DGifSlurp(gif.get()) != GIF_OK || gif->ImageCount < 1) return wincodec_err_badimage;
  // Sizes of zero or less are refused here, which lets size() and decode() cast to unsigned
  // without checking again.
  for (int i = 0; i < gif->ImageCount; ++i) {
    const GifImageDesc& d = gif->SavedImages[i].ImageDesc;
    if (d.Width <= 0 || d.Height <= 0) return wincodec_err_badimage;
  }
  // The cursor dies with this function while the GifFileType lives on, so the pointer to it is
  // cleared; nothing may read from the input through this handle afterwards.
  gif->UserData = nullptr;
  *decoder = std::make_unique<gif_decoder>(std::shared_ptr<const GifFileType>(gif.release(), gif_closer{}));
  return s_ok;
}

}  // namespace vortaline::media
