#pragma once
// Imaging: picture decoders and their frames, metadata, conversion to 24-bit BGR, flips and
// rotations, Fant reduction and a PNG writer. Shaped after the imaging component of Windows: a
// decoded frame and the stages stacked on it form a chain of picture sources, and the pixels are
// produced only when the PNG writer pulls them from the top of the chain. Each stage has the
// failures of its Windows counterpart, so the commands report the same messages on both builds.
#include <cstdint>
#include <memory>
#include <vector>

#include "media/platform/os_text.h"
#include "media/platform/hresult.h"
#include "media/platform/loading.h"
#include "media/platform/media_types.h"

namespace vortaline::media {

namespace image_guids {
constexpr guid container_jpeg{0x19e4a5aa, 0x5662, 0x4fc5, {0xa0, 0xc0, 0x17, 0x58, 0x02, 0x8e, 0x10, 0x57}};
constexpr guid container_png{0x1b7cfaf4, 0x713f, 0x473c, {0xbb, 0xcd, 0x61, 0x37, 0x42, 0x5f, 0xae, 0xaf}};
constexpr guid container_gif{0x1f8a5601, 0x7d4d, 0x4cbd, {0x9c, 0x82, 0x1b, 0xc8, 0xd4, 0xee, 0xb9, 0xa5}};
constexpr guid container_tiff{0x163bcc30, 0xe2e9, 0x4f0b, {0x96, 0x1d, 0xa3, 0xe9, 0xfd, 0xb7, 0x88, 0xa3}};
constexpr guid container_bmp{0x0af1d87e, 0xfcfe, 0x4188, {0xbd, 0xeb, 0xa7, 0x90, 0x64, 0x71, 0xcb, 0xe3}};
constexpr guid container_heif{0xe1e62521, 0x6787, 0x405b, {0xa3, 0x39, 0x50, 0x07, 0x15, 0xb5, 0x76, 0x3f}};
constexpr guid container_ico{0xa3a860c4, 0x338f, 0x4c17, {0x91, 0x9a, 0xfb, 0xa4, 0xb5, 0x62, 0x8f, 0x21}};
constexpr guid container_dds{0x9967cb95, 0x2e85, 0x4ac8, {0x8c, 0xa2, 0x83, 0xd7, 0xcc, 0xd4, 0x25, 0xc9}};
constexpr guid container_webp{0xe094b0e2, 0x67f2, 0x45b3, {0xb0, 0xea, 0x11, 0x53, 0x37, 0xca, 0x7c, 0xf3}};
}  // namespace image_guids

// One flip or rotation stage (the Windows flip-rotate option values; rotations are clockwise).
enum class image_transform : std::uint32_t {
  rotate0 = 0,
  rotate90 = 1,
  rotate180 = 2,
  rotate270 = 3,
  flip_horizontal = 8,
  flip_vertical = 16,
};

// A picture in memory: width × height pixels of 24-bit B, G, R, rows `stride` bytes apart.
struct bgr_picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;
  std::vector<std::uint8_t> pixels;
};

// A picture source: a decoded frame or a stage stacked on one.
class image_source {
 public:
  virtual ~image_source() = default;
  virtual hresult size(std::uint32_t* width, std::uint32_t* height) = 0;
};

class image_frame : public image_source {
 public:
  // An EXIF-style metadata value by its query name ("/app1/ifd/{ushort=274}", "/ifd/{ushort=274}");
  // s_ok only when the value is there and is an unsigned 16-bit integer.
  virtual hresult metadata_ushort(const char* query, std::uint16_t* value) = 0;
};

class image_decoder {
 public:
  virtual ~image_decoder() = default;
  virtual hresult container_format(guid* format) = 0;
  virtual hresult frame_count(std::uint32_t* count) = 0;
  virtual hresult frame(std::uint32_t index, std::shared_ptr<image_frame>* frame) = 0;
};

// The conversion stage: made first, then initialised on its source (the two fail differently).
class image_converter : public image_source {
 public:
  // To 24-bit BGR without dithering; transparency is dropped.
  virtual hresult initialize_bgr24(std::shared_ptr<image_source> source) = 0;
};

// Writes one frame as a PNG file: opened by image_factory::create_png_writer, then begin
// (encoder, frame and its size in 24-bit BGR), write_source (the pixels are made here), commit.
// The file is closed when the writer is destroyed.
class png_writer {
 public:
  virtual ~png_writer() = default;
  virtual hresult begin(std::uint32_t width, std::uint32_t height) = 0;
  virtual hresult write_source(image_source& source) = 0;
  virtual hresult commit() = 0;
};

class image_factory {
 public:
  virtual ~image_factory() = default;
  virtual hresult open_decoder(const os_string& path, std::unique_ptr<image_decoder>* decoder) = 0;
  virtual hresult create_converter(std::shared_ptr<image_converter>* converter) = 0;
  virtual hresult flip_rotate(std::shared_ptr<image_source> source, image_transform how,
                              std::shared_ptr<image_source>* stage) = 0;
  // Reduction with Fant's area-weighted average to width × height.
  virtual hresult scale_fant(std::shared_ptr<image_source> source, std::uint32_t width, std::uint32_t height,
                             std::shared_ptr<image_source>* stage) = 0;
  // Creates the file (write access); failures are the file's.
  virtual hresult create_png_writer(const os_string& path, std::unique_ptr<png_writer>* writer) = 0;
  // The container formats this component has decoders for (image_guids); a failure when the
  // decoders cannot be listed.
  virtual hresult decoder_containers(std::vector<guid>* containers) {
    containers->clear();
    return e_notimpl;
  }
};

// A factory of this platform's imaging component (the Windows imaging component, or the Linux
// image libraries); each caller makes its own. On failure the HRESULT, with `failure` telling
// whether COM or the component failed.
hresult create_image_factory(std::unique_ptr<image_factory>* factory, start_failure* failure);

}  // namespace vortaline::media
