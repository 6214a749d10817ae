// WebP on libwebp: a still picture decoded straight to BGR; the frames of an animation composed
// on the canvas by libwebp's animation decoder. Alpha is dropped.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

#include "media/platform/bgr_operations.h"
#include "media/platform/image_decoders_linux.h"

namespace vortaline::media {
namespace {

// Opens a WebP held in memory and turns its frames into 24-bit BGR. The demuxer is used once, at
// opening, for the canvas size, the frame count and the animation flag; the decoder then hands out
// frames that carry these values and share the file's bytes. Pixels are made only in a frame's
// decode, which keeps no decoding state between calls, so frames can be decoded in any order.
struct demux_deleter {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
struct anim_deleter {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

// The output must be allocated already, because both loops take their limits from it. Input rows
// are packed at four bytes a pixel: pixel 2 is read from bytes 8 to 10 and written to bytes 6 to
// 8, and its alpha in byte 11 is skipped.
void bgra_to_bgr(const std::uint8_t* bgra, bgr_picture* out) {
  for (std::uint32_t y = 0; y < out->height; ++y) {
    const std::uint8_t* in = bgra + std::size_t{y} * out->width * 4;
    std::uint8_t* row = out->pixels.data() + std::size_t{y} * out->stride;
    for (std::uint32_t x = 0; x < out->width; ++x) std::memcpy(row + x * 3, in + x * 4, 3);
  }
}

class webp_frame final : public sized_frame {
 public:
  webp_frame(file_bytes bytes, std::uint32_t index, bool animated, std::uint32_t width, std::uint32_t height)
      : sized_frame(width, height), bytes_(std::move(bytes)), index_(index), animated_(animated) {}

 protected:
  // The requested size is ignored and the picture comes out at the full canvas size.
  hresult decode(std::uint32_t, std::uint32_t, bgr_picture* out) override {
    if (!allocate_bgr(*out, width_, height_)) return e_outofmemory;
    if (!animated_) {
      if (!WebPDecodeBGRInto(bytes_->data(), bytes_->size(), out->pixels.data(), out->pixels.size(),
                             static_cast<int>(out->stride)))
        return wincodec_err_badimage;
      return s_ok;
    }
    WebPData data{bytes_->data(), bytes_->size()};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return e_fail;
    // B, G and R come first in this layout, in the order the output needs, so three bytes can be
    // copied as they stand.
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    std::unique_ptr<WebPAnimDecoder, anim_deleter> animation(WebPAnimDecoderNew(&data, &options));
    if (!animation) return wincodec_err_badimage;
    // The canvas belongs to the animation decoder, which reuses it for each frame, so it is copied
    // out before that decoder is destroyed.
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    // Each frame is composed over the ones before it, so the frames up to this one are decoded.
    for (std::uint32_t i = 0; i <= index_; ++i)
      if (!WebPAnimDecoderGetNext(animation.get(), &canvas, &timestamp)) return wincodec_err_badimage;
    bgra_to_bgr(canvas, out);
    return s_ok;
  }

 private:
  file_bytes bytes_;
  std::uint32_t index_;
  bool animated_;
};

class webp_decoder final : public image_decoder {
 public:
  webp_decoder(file_bytes bytes, std::uint32_t count, bool animated, std::uint32_t width, std::uint32_t height)
      : bytes_(std::move(bytes)), count_(count), animated_(animated), width_(width), height_(height) {}
  hresult container_format(guid* format) override {
    *format = image_guids::container_webp;
    return s_ok;
  }
  hresult frame_count(std::uint32_t* count) override {
    *count = count_;
    return s_ok;
  }
  hresult frame(std::uint32_t index, std::shared_ptr<image_frame>* frame) override {
    if (index >= count_) return e_invalidarg;
    *frame = std::make_shared<webp_frame>(bytes_, index, animated_, width_, height_);
    return s_ok;
  }

 private:
  file_bytes bytes_;
  std::uint32_t count_;
  bool animated_;
  std::uint32_t width_, height_;
};

}  // namespace

hresult open_webp_decoder(file_bytes bytes, std::unique_ptr<image_decoder>* decoder) {
  // The demuxer reads this memory in place. Moving the pointer into the decoder below leaves the
  // buffer where it is.
  WebPData data{bytes->data(), bytes->size()};
  std::unique_ptr<WebPDemuxer, demux_deleter> demux(WebPDemux(&data));
  if (!demux) return wincodec_err_badheader;
  std::uint32_t width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
  std::uint32_t height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
  std::uint32_t count = WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT);
  bool animated = (WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG) != 0;
  if (width == 0 || height == 0 || count == 0) return wincodec_err_badheader;
  *decoder = std::make_unique<webp_decoder>(std::move(bytes), animated ? count : 1, animated, width, height);
  return s_ok;
}

}  // namespace vortaline::media
