// HEIF (HEIC and AVIF) on libheif. The decoder turns the picture by the file's own rotation and
// mirror boxes, as the Windows decoder does, so the EXIF orientation is only reported. Frame 0
// is the primary picture, the other top-level pictures follow in file order.
#include <libheif/heif.h>

#include <cstring>

#include "media/platform/bgr_operations.h"
#include "media/platform/exif_reader.h"
#include "media/platform/image_decoders_linux.h"

namespace vortaline::media {
namespace {

// Reads a HEIF file in memory through libheif and decodes a picture only when its pixels are asked
// for. Opening parses the container and settles the order of the picture IDs. The decoder fetches
// a fresh image handle for each valid frame() call, and the frame decodes from that handle to
// interleaved RGB and swaps it to BGR. Decoder and frames share one heif_state, so the bytes and
// the context stay alive until the last of them is gone.
struct context_deleter {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct handle_deleter {
  void operator()(const heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct image_deleter {
  void operator()(const heif_image* i) const { heif_image_release(i); }
};
struct options_deleter {
  void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

// The file's bytes and the context that reads them without a copy; the bytes outlive it.
struct heif_state {
  // Must stay declared before the context: members are destroyed in reverse order, so the context
  // is freed while the bytes it points into still exist.
  file_bytes bytes;
  std::unique_ptr<heif_context, context_deleter> context;
};

// Also called when libheif reports success but gives no image, which ends as
// wincodec_err_badimage. An unsupported feature counts as a missing component only when the
// subcode names the codec.
hresult decode_failure(const heif_error& error) {
  if (error.code == heif_error_Memory_allocation_error) return e_outofmemory;
  if (error.code == heif_error_Unsupported_feature && error.subcode == heif_suberror_Unsupported_codec)
    return wincodec_err_componentnotfound;
  return wincodec_err_badimage;
}

class heif_frame final : public linux_frame {
 public:
  heif_frame(std::shared_ptr<heif_state> state, std::unique_ptr<const heif_image_handle, handle_deleter> handle)
      : state_(std::move(state)), handle_(std::move(handle)) {}
  hresult size(std::uint32_t* width, std::uint32_t* height) override {
    *width = static_cast<std::uint32_t>(heif_image_handle_get_width(handle_.get()));
    *height = static_cast<std::uint32_t>(heif_image_handle_get_height(handle_.get()));
    return s_ok;
  }

 protected:
  // Ignores the wanted minimum size and gives the whole picture, with its dimensions taken from
  // the decoded image rather than from the handle.
  hresult decode(std::uint32_t, std::uint32_t, bgr_picture* out) override {
    std::unique_ptr<heif_decoding_options, options_deleter> options(heif_decoding_options_alloc());
    if (!options) return e_outofmemory;
    options->ignore_transformations = 0;
    heif_image* raw = nullptr;
    heif_error error = heif_decode_image(handle_.get(), &raw, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                                         options.get());
    // Takes ownership before the error is looked at, so each return below releases the image.
    std::unique_ptr<const heif_image, image_deleter> image(raw);
    if (error.code != heif_error_Ok || !image) return decode_failure(error);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    int w = heif_image_get_width(image.get(), heif_channel_interleaved);
    int h = heif_image_get_height(image.get(), heif_channel_interleaved);
    // A row needs three bytes per pixel, so a picture 100 wide with a stride under 300 is refused
    // before the loop could read past a row. A larger stride is fine: the padding is skipped.
    if (!plane || w <= 0 || h <= 0 || stride < w * 3) return wincodec_err_badimage;
    if (!allocate_bgr(*out, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h))) return e_outofmemory;
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* in = plane + static_cast<std::size_t>(y) * stride;
      std::uint8_t* row = out->pixels.data() + static_cast<std::size_t>(y) * out->stride;
      for (int x = 0; x < w; ++x) {
        row[x * 3 + 0] = in[x * 3 + 2];
        row[x * 3 + 1] = in[x * 3 + 1];
        row[x * 3 + 2] = in[x * 3 + 0];
      }
    }
    return s_ok;
  }
  const char* metadata_root() const override { return "/ifd"; }
  // Loads the first Exif block on the first call and keeps it in exif_. The flag is set before the
  // attempt, so a file without EXIF, or with a block that fails to load, is not asked again.
  std::span<const std::uint8_t> metadata_tiff() override {
    if (!exif_loaded_) {
      exif_loaded_ = true;
      heif_item_id id = 0;
      if (heif_image_handle_get_list_of_metadata_block_IDs(handle_.get(), "Exif", &id, 1) == 1) {
        exif_.resize(heif_image_handle_get_metadata_size(handle_.get(), id));
        // On failure the buffer already has its full size but no valid content, so it is emptied
        // before heif_exif_tiff sees it.
        if (heif_image_handle_get_metadata(handle_.get(), id, exif_.data()).code != heif_error_Ok) exif_.clear();
      }
    }
    return heif_exif_tiff(exif_);
  }

 private:
  // Declared before the handle, so the handle is released first and the context it came from
  // afterwards.
  std::shared_ptr<heif_state> state_;
  std::unique_ptr<const heif_image_handle, handle_deleter> handle_;
  bool exif_loaded_ = false;
  std::vector<std::uint8_t> exif_;
};

class heif_decoder final : public image_decoder {
 public:
  heif_decoder(std::shared_ptr<heif_state> state, std::vector<heif_item_id> ids)
      : state_(std::move(state)), ids_(std::move(ids)) {}
  hresult container_format(guid* format) override {
    *format = image_guids::container_heif;
    return s_ok;
  }
  hresult frame_count(std::uint32_t* count) override {
    *count = static_cast<std::uint32_t>(ids_.size());
    return s_ok;
  }
  hresult frame(std::uint32_t index, std::shared_ptr<image_frame>* frame) override {
    if (index >= ids_.size()) return e_invalidarg;
    heif_image_handle* raw = nullptr;
    heif_error error = heif_context_get_image_handle(state_->context.get(), ids_[index], &raw);
    std::unique_ptr<const heif_image_handle, handle_deleter> handle(raw);
    if (error.code != heif_error_Ok || !handle) return wincodec_err_badimage;
    *frame = std::make_shared<heif_frame>(state_, std::move(handle));
    return s_ok;
  }

 private:
  std::shared_ptr<heif_state> state_;
  std::vector<heif_item_id> ids_;
};

}  // namespace

hresult open_heif_decoder(file_bytes bytes, std::unique_ptr<image_decoder>* decoder) {
  auto state = std::make_shared<heif_state>();
  // The bytes move into the state before the context reads them, because the context keeps
  // pointing at this buffer instead of a copy.
  state->bytes = std::move(bytes);
  state->context.reset(heif_context_alloc());
  if (!state->context) return e_outofmemory;
  heif_error error = heif_context_read_from_memory_without_copy(state->context.get(), state->bytes->data(),
                                                                state->bytes->size(), nullptr);
  if (error.code != heif_error_Ok) return error.code == heif_error_Memory_allocation_error ? e_outofmemory
                                                                                            : wincodec_err_badheader;
  heif_item_id primary = 0;
  if (heif_context_get_primary_image_ID(state->context.get(), &primary).code != heif_error_Ok)
    return wincodec_err_badheader;
  int count = heif_context_get_number_of_top_level_images(state->context.get());
  // A count of zero or less leaves this list empty, and the decoder then offers the primary
  // picture alone.
  std::vector<heif_item_id> all(count > 0 ? static_cast<std::size_t>(count) : 0);
  if (count > 0) heif_context_get_list_of_top_level_image_IDs(state->context.get(), all.data(), count);
  // Puts the primary first and skips it in the loop so that it is not listed twice: top-level IDs
  // 3, 5, 7 with primary 5 become 5, 3, 7.
  std::vector<heif_item_id> ids{primary};
  for (heif_item_id id : all)
    if (id != primary) ids.push_back(id);
  *decoder = std::make_unique<heif_decoder>(std::move(state), std::move(ids));
  return s_ok;
}

}  // namespace vortaline::media
