#pragma once
// The Linux picture decoders behind image_factory: one per format, on the image libraries
// themselves (libjpeg-turbo, libpng, giflib, libtiff, libwebp, libheif;
// BMP, ICO and DDS on libavcodec). A decoder gets the
// whole file in memory, checks its header when it is opened (a damaged header fails there, as
// the Windows decoders fail at creation) and decodes pixels only when the PNG writer pulls them.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "media/platform/imaging.h"

namespace vortaline::media {

using file_bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// A source that can make its pixels at a given size, no larger than its own: the whole picture
// reduced by area averaging to width × height.
class linux_renderable {
 public:
  virtual ~linux_renderable() = default;
  virtual hresult render(std::uint32_t width, std::uint32_t height, bgr_picture* out) = 0;
};

// A decoded frame: `decode` gives its pixels at their stored size, or smaller when the format
// can reduce cheaply while decoding (JPEG's DCT scaling), never below min_width × min_height.
class linux_frame : public image_frame, public linux_renderable {
 public:
  hresult metadata_ushort(const char* query, std::uint16_t* value) override;
  hresult render(std::uint32_t width, std::uint32_t height, bgr_picture* out) override;

 protected:
  virtual hresult decode(std::uint32_t min_width, std::uint32_t min_height, bgr_picture* out) = 0;
  // The TIFF structure holding this frame's EXIF-style tags, under the query name that reaches
  // them ("/app1/ifd" for a JPEG's EXIF, "/ifd" for TIFF and HEIF); empty when none.
  virtual const char* metadata_root() const { return ""; }
  virtual std::span<const std::uint8_t> metadata_tiff() { return {}; }
};

// A frame whose size is known when the decoder opens (everything but GIF and HEIF frames, which
// ask their library).
class sized_frame : public linux_frame {
 public:
  sized_frame(std::uint32_t width, std::uint32_t height) : width_(width), height_(height) {}
  hresult size(std::uint32_t* width, std::uint32_t* height) override {
    *width = width_;
    *height = height_;
    return s_ok;
  }

 protected:
  std::uint32_t width_, height_;
};

// A decoder with its frames made on demand.
hresult open_jpeg_decoder(file_bytes bytes, std::unique_ptr<image_decoder>* decoder);
hresult open_png_decoder(file_bytes bytes, std::unique_ptr<image_decoder>* decoder);
hresult open_gif_decoder(file_bytes bytes, std::unique_ptr<image_decoder>* decoder);
hresult open_tiff_decoder(file_bytes bytes, std::unique_ptr<image_decoder>* decoder);
hresult open_webp_decoder(file_bytes bytes, std::unique_ptr<image_decoder>* decoder);
hresult open_heif_decoder(file_bytes bytes, std::unique_ptr<image_decoder>* decoder);
hresult open_bmp_decoder(file_bytes bytes, std::unique_ptr<image_decoder>* decoder);
hresult open_ico_decoder(file_bytes bytes, std::unique_ptr<image_decoder>* decoder);
hresult open_dds_decoder(file_bytes bytes, std::unique_ptr<image_decoder>* decoder);

// A decoder over frames made when it was opened (each may decode its pixels later): one for most
// formats, every image of an icon.
class frames_decoder final : public image_decoder {
 public:
  frames_decoder(guid container, std::shared_ptr<image_frame> frame) : container_(container) {
    frames_.push_back(std::move(frame));
  }
  frames_decoder(guid container, std::vector<std::shared_ptr<image_frame>> frames)
      : container_(container), frames_(std::move(frames)) {}
  hresult container_format(guid* format) override {
    *format = container_;
    return s_ok;
  }
  hresult frame_count(std::uint32_t* count) override {
    *count = static_cast<std::uint32_t>(frames_.size());
    return s_ok;
  }
  hresult frame(std::uint32_t index, std::shared_ptr<image_frame>* frame) override {
    if (index >= frames_.size()) return e_invalidarg;
    *frame = frames_[index];
    return s_ok;
  }

 private:
  guid container_;
  std::vector<std::shared_ptr<image_frame>> frames_;
};

}  // namespace vortaline::media
