#pragma once
// The imaging component: picture decoders, frames and their metadata, 24-bit BGR pictures, flips
// and rotations, Fant reduction and a PNG writer.
#include <cstdint>
#include <memory>
#include <vector>

#include "media/os_text.h"
#include "media/platform/loading.h"
#include "media/platform/media_types.h"

namespace vortaline::media {

// Imaging: decoders, frames, metadata, conversion to 24-bit BGR, flips and rotations, Fant
// reduction, a PNG writer.
namespace image_guids {
constexpr guid container_jpeg{0x19e4a5aa, 0x5662, 0x4fc5, {0xa0, 0xc0, 0x17, 0x58, 0x02, 0x8e, 0x10, 0x57}};
constexpr guid container_png{0x1b7cfaf4, 0x713f, 0x473c, {0xbb, 0xcd, 0x61, 0x37, 0x42, 0x5f, 0xae, 0xaf}};
constexpr guid container_gif{0x1f8a5601, 0x7d4d, 0x4cbd, {0x9c, 0x82, 0x1b, 0xc8, 0xd4, 0xee, 0xb9, 0xa5}};
constexpr guid container_tiff{0x163bcc30, 0xe2e9, 0x4f0b, {0x96, 0x1d, 0xa3, 0xe9, 0xfd, 0xb7, 0x88, 0xa3}};
constexpr guid container_bmp{0x0af1d87e, 0xfcfe, 0x4188, {0xbd, 0xeb, 0xa7, 0x90, 0x64, 0x71, 0xcb, 0xe3}};
constexpr guid container_heif{0xe1e62521, 0x6787, 0x405b, {0xa3, 0x39, 0x50, 0x07, 0x15, 0xb5, 0x76, 0x3f}};
constexpr guid container_webp{0xe094b0e2, 0x67f2, 0x45b3, {0xb0, 0xea, 0x11, 0x53, 0x37, 0xca, 0x7c, 0xf3}};
}  // namespace image_guids

enum class image_transform { none, rotate90, rotate180, rotate270, flip_horizontal, flip_vertical };

// A picture in memory: width × height pixels of 24-bit B, G, R, rows `stride` bytes apart.
struct bgr_picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;
  std::vector<std::uint8_t> pixels;
};

class image_frame {
 public:
  virtual ~image_frame() = default;
  virtual hresult size(std::uint32_t* width, std::uint32_t* height) = 0;
  // A metadata value by its query name (for example "/app1/ifd/{ushort=274}"), as a number.
  virtual hresult metadata_u32(const char* query, std::uint32_t* value) = 0;
  // The frame converted to 24-bit BGR.
  virtual hresult copy_bgr(bgr_picture* picture) = 0;
};

class image_decoder {
 public:
  virtual ~image_decoder() = default;
  virtual hresult container_format(guid* format) = 0;
  virtual hresult frame_count(std::uint32_t* count) = 0;
  virtual hresult frame(std::uint32_t index, std::unique_ptr<image_frame>* frame) = 0;
};

class image_factory {
 public:
  virtual ~image_factory() = default;
  virtual hresult open_decoder(const os_string& path, std::unique_ptr<image_decoder>* decoder) = 0;
  virtual hresult transform(const bgr_picture& in, image_transform how, bgr_picture* out) = 0;
  // Reduction with the Fant filter to width × height.
  virtual hresult scale_fant(const bgr_picture& in, std::uint32_t width, std::uint32_t height, bgr_picture* out) = 0;
  virtual hresult write_png(const os_string& path, const bgr_picture& picture) = 0;
};

// A factory of this platform's imaging component; each caller makes its own. On failure the
// HRESULT, with `failure` telling whether COM or the component failed.
hresult create_image_factory(std::unique_ptr<image_factory>* factory, start_failure* failure);

}  // namespace vortaline::media
