// BMP, ICO and DDS on libavcodec's still-picture decoders (the libraries the video side links
// already): a BMP or DDS file is one packet; an icon is a list of pictures, each a PNG or a BMP
// without its file header, made whole here. Pictures are decoded when the decoder opens, so a
// damaged one fails there, and turned into BGR by libswscale (alpha and the icon's mask dropped,
// as the conversion to 24-bit BGR drops them).
#include <algorithm>
#include <cstring>

#include "media/platform/bgr_operations.h"
#include "media/platform/ffmpeg_owners_linux.h"
#include "media/platform/image_decoders_linux.h"

namespace vortaline::media {
namespace {

// Pictures larger than this on a side are refused before libavcodec allocates for them.
constexpr int max_side = 65535;

std::uint32_t le16(const std::uint8_t* p) { return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8; }
std::uint32_t le32(const std::uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

// The one picture of `bytes`, decoded by libavcodec's `id` decoder into BGR.
hresult decode_still(AVCodecID id, std::span<const std::uint8_t> bytes, bgr_picture* out) {
  // The picture commands do not start the media platform, which is what quiets FFmpeg otherwise.
  av_log_set_level(AV_LOG_QUIET);
  // libavcodec reads a little past the end of a packet: the padding it asks for is added.
  std::vector<std::uint8_t> padded(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  std::memcpy(padded.data(), bytes.data(), bytes.size());
  const AVCodec* codec = avcodec_find_decoder(id);
  if (!codec) return wincodec_err_componentnotfound;
  codec_ptr context(avcodec_alloc_context3(codec));
  packet_ptr packet(av_packet_alloc());
  frame_ptr frame(av_frame_alloc());
  if (!context || !packet || !frame) return e_outofmemory;
  context->thread_count = 1;
  if (avcodec_open2(context.get(), codec, nullptr) < 0) return wincodec_err_badheader;
  packet->data = padded.data();
  packet->size = static_cast<int>(bytes.size());
  if (avcodec_send_packet(context.get(), packet.get()) < 0) return wincodec_err_badheader;
  avcodec_send_packet(context.get(), nullptr);
  if (avcodec_receive_frame(context.get(), frame.get()) < 0) return wincodec_err_badheader;
  if (frame->width <= 0 || frame->height <= 0 || frame->width > max_side || frame->height > max_side)
    return wincodec_err_badheader;
  if (!allocate_bgr(*out, static_cast<std::uint32_t>(frame->width), static_cast<std::uint32_t>(frame->height)))
    return e_outofmemory;
  sws_ptr scaler(sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                                frame->height, AV_PIX_FMT_BGR24, SWS_POINT, nullptr, nullptr, nullptr));
  if (!scaler) return wincodec_err_unsupportedpixelformat;
  std::uint8_t* planes[4] = {out->pixels.data(), nullptr, nullptr, nullptr};
  int strides[4] = {static_cast<int>(out->stride), 0, 0, 0};
  if (sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) != frame->height)
    return wincodec_err_badimage;
  return s_ok;
}

// A frame decoded when its decoder opened.
class decoded_frame final : public sized_frame {
 public:
  explicit decoded_frame(bgr_picture picture) : sized_frame(picture.width, picture.height), picture_(std::move(picture)) {}

 protected:
  hresult decode(std::uint32_t, std::uint32_t, bgr_picture* out) override {
    *out = picture_;
    return s_ok;
  }

 private:
  bgr_picture picture_;
};

hresult open_still(AVCodecID id, guid container, const std::vector<std::uint8_t>& bytes,
                   std::unique_ptr<image_decoder>* decoder) {
  bgr_picture picture;
  hresult hr = decode_still(id, bytes, &picture);
  if (failed(hr)) return hr;
  *decoder = std::make_unique<frames_decoder>(container, std::make_shared<decoded_frame>(std::move(picture)));
  return s_ok;
}

// An icon's BMP picture is a DIB whose height counts the colour rows and the mask rows: with a
// file header in front and the height halved, libavcodec reads the colour rows alone.
std::vector<std::uint8_t> icon_dib_as_bmp(std::span<const std::uint8_t> dib) {
  std::vector<std::uint8_t> bmp;
  if (dib.size() < 40) return bmp;
  std::uint32_t header_size = le32(dib.data());
  std::uint32_t bit_count = le16(dib.data() + 14);
  std::uint32_t colours = le32(dib.data() + 32);
  if (header_size < 40 || header_size > dib.size()) return bmp;
  if (bit_count <= 8 && colours == 0) colours = 1u << bit_count;
  if (bit_count > 8 && le32(dib.data() + 16) == 3) colours = 3;  // the three masks of BI_BITFIELDS
  std::uint64_t offset = 14ull + header_size + 4ull * colours;
  bmp.resize(14 + dib.size());
  bmp[0] = 'B';
  bmp[1] = 'M';
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put32(2, static_cast<std::uint32_t>(bmp.size()));
  put32(10, static_cast<std::uint32_t>(offset));
  std::memcpy(bmp.data() + 14, dib.data(), dib.size());
  std::int32_t height = static_cast<std::int32_t>(le32(dib.data() + 8));
  put32(14 + 8, static_cast<std::uint32_t>(height / 2));
  return bmp;
}

struct icon_entry {
  std::uint32_t area, bit_count;
  std::span<const std::uint8_t> data;
};

hresult open_icon(const std::vector<std::uint8_t>& bytes, std::unique_ptr<image_decoder>* decoder) {
  std::uint32_t count = le16(bytes.data() + 4);
  if (count == 0 || bytes.size() < 6 + 16ull * count) return wincodec_err_badheader;
  std::vector<icon_entry> entries;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* e = bytes.data() + 6 + 16 * i;
    std::uint32_t width = e[0] ? e[0] : 256, height = e[1] ? e[1] : 256;
    std::uint32_t size = le32(e + 8), offset = le32(e + 12);
    if (offset > bytes.size() || size > bytes.size() - offset || size == 0) return wincodec_err_badheader;
    entries.push_back({width * height, le16(e + 6), std::span<const std::uint8_t>(bytes).subspan(offset, size)});
  }
  // The largest picture (of the deepest colours among those of its size) is frame 0; the others
  // follow in the file's order.
  auto largest = std::min_element(entries.begin(), entries.end(), [](const icon_entry& a, const icon_entry& b) {
    return a.area != b.area ? a.area > b.area : a.bit_count > b.bit_count;
  });
  std::rotate(entries.begin(), largest, largest + 1);
  std::vector<std::shared_ptr<image_frame>> frames;
  for (const icon_entry& entry : entries) {
    bgr_picture picture;
    bool png = entry.data.size() >= 8 && std::memcmp(entry.data.data(), "\x89PNG\r\n\x1a\n", 8) == 0;
    std::vector<std::uint8_t> bmp;
    if (!png) bmp = icon_dib_as_bmp(entry.data);
    if (!png && bmp.empty()) return wincodec_err_badheader;
    hresult hr = png ? decode_still(AV_CODEC_ID_PNG, entry.data, &picture) : decode_still(AV_CODEC_ID_BMP, bmp, &picture);
    if (failed(hr)) return hr;
    frames.push_back(std::make_shared<decoded_frame>(std::move(picture)));
  }
  *decoder = std::make_unique<frames_decoder>(image_guids::container_ico, std::move(frames));
  return s_ok;
}

}  // namespace

hresult open_bmp_decoder(file_bytes bytes, std::unique_ptr<image_decoder>* decoder) {
  return open_still(AV_CODEC_ID_BMP, image_guids::container_bmp, *bytes, decoder);
}

hresult open_dds_decoder(file_bytes bytes, std::unique_ptr<image_decoder>* decoder) {
  return open_still(AV_CODEC_ID_DDS, image_guids::container_dds, *bytes, decoder);
}

hresult open_ico_decoder(file_bytes bytes, std::unique_ptr<image_decoder>* decoder) {
  return open_icon(*bytes, decoder);
}

}  // namespace vortaline::media
