/*
 * Builds test pictures in memory and writes them out as JPEG or HEIC. Both formats get their
 * orientation from the same small TIFF block: with_orientation splices it into an already encoded
 * JPEG, while write_heic attaches it as metadata next to the turn the encoder records. The pixels
 * are never turned here, so a caller passes them as they are to be stored. Nothing is shared
 * between calls, and the random seed is fixed, so the pixels come out the same each time.
 */
#include "image_fixtures_linux.h"

#include <libheif/heif.h>

extern "C" {
#include <jpeglib.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

namespace vortaline::media::testing {

// Both sides have to be at least 2, since the gradients divide by w - 1 and h - 1.
picture photo_like(int w, int h) {
  picture p{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3)};
  std::mt19937 random(7);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* q = p.rgb.data() + (static_cast<std::size_t>(y) * w + x) * 3;
      int noise = static_cast<int>(random() % 7) - 3;
      // The waves stay within 28 and 228, so with noise of up to 3 either way red never reaches
      // the clamp.
      q[0] = static_cast<std::uint8_t>(std::clamp(128 + int(100 * std::sin(x / 41.0) * std::cos(y / 57.0)) + noise, 0, 255));
      q[1] = static_cast<std::uint8_t>(std::clamp(y * 255 / (h - 1) + noise, 0, 255));
      q[2] = static_cast<std::uint8_t>(std::clamp(x * 255 / (w - 1) - noise, 0, 255));
    }
  return p;
}

void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::vector<std::uint8_t> exif_tiff(int orientation) {
  // Big-endian header with the directory at offset 8, one entry (tag 0x0112, type SHORT, count 1),
  // then a zero offset for no further directory: 26 bytes. The value sits in the first two of its
  // four bytes.
  return {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, static_cast<std::uint8_t>(orientation),
          0, 0, 0, 0, 0, 0};
}

std::vector<std::uint8_t> encode_jpeg(const picture& p, int quality) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  // Comes before jpeg_create_compress, which already reports its errors through it.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = p.width;
  info.image_height = p.height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  // After jpeg_set_defaults, which would reset the quality.
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<std::uint8_t*>(p.at(0, info.next_scanline));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // `out` and `size` are final only after jpeg_finish_compress; the library allocated the buffer
  // with malloc and leaves it to us to free.
  std::vector<std::uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

std::vector<std::uint8_t> with_orientation(const std::vector<std::uint8_t>& jpeg, int orientation) {
  std::vector<std::uint8_t> payload{'E', 'x', 'i', 'f', 0, 0};
  auto tiff = exif_tiff(orientation);
  payload.insert(payload.end(), tiff.begin(), tiff.end());
  // The segment length counts its own two bytes but not the marker: 6 + 26 + 2 = 34, written as
  // 0x00 0x22.
  std::size_t length = payload.size() + 2;
  std::vector<std::uint8_t> out{0xFF, 0xD8, 0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8),
                                static_cast<std::uint8_t>(length & 0xFF)};
  out.insert(out.end(), payload.begin(), payload.end());
  // Skips the JPEG's own SOI, already written above, so the input has to begin with one.
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

bool write_heic(const std::string& path, const picture& stored, int orientation) {
  heif_context* context = heif_context_alloc();
  heif_image* image = nullptr;
  heif_image_create(stored.width, stored.height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
  heif_image_add_plane(image, heif_channel_interleaved, stored.width, stored.height, 8);
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  // Copied row by row because libheif may pad its rows, making the stride larger than width * 3.
  for (int y = 0; y < stored.height; ++y) std::memcpy(plane + y * stride, stored.at(0, y), stored.width * 3);
  heif_encoder* encoder = nullptr;
  bool ok = heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok;
  heif_encoding_options* options = heif_encoding_options_alloc();
  options->image_orientation = static_cast<heif_orientation>(orientation);
  heif_image_handle* handle = nullptr;
  if (ok) {
    heif_encoder_set_lossy_quality(encoder, 90);
    ok = heif_context_encode_image(context, image, encoder, options, &handle).code == heif_error_Ok;
  }
  std::vector<std::uint8_t> exif{'E', 'x', 'i', 'f', 0, 0};
  auto tiff = exif_tiff(orientation);
  exif.insert(exif.end(), tiff.begin(), tiff.end());
  if (ok) {
    heif_context_add_exif_metadata(context, handle, exif.data(), static_cast<int>(exif.size()));
    ok = heif_context_write_to_file(context, path.c_str()).code == heif_error_Ok;
  }
  // Reached on failure too, when the handle or the encoder may still be null.
  if (handle) heif_image_handle_release(handle);
  heif_encoding_options_free(options);
  if (encoder) heif_encoder_release(encoder);
  heif_image_release(image);
  heif_context_free(context);
  return ok;
}

}  // namespace vortaline::media::testing
