// The platform's start on Linux: FFmpeg's libraries are linked, so there is nothing to load,
// and the codec listing answers from libavcodec's encoders and decoders.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "media/platform/codec_map_linux.h"
#include "media/platform/loading.h"

namespace vortaline::media {
namespace {
bool started = false;

class missing_image_factory final : public image_factory {
 public:
  hresult open_decoder(const os_string&, std::unique_ptr<image_decoder>*) override {
    return wincodec_err_componentnotfound;
  }
  hresult transform(const bgr_picture&, image_transform, bgr_picture*) override { return e_notimpl; }
  hresult scale_fant(const bgr_picture&, std::uint32_t, std::uint32_t, bgr_picture*) override { return e_notimpl; }
  hresult write_png(const os_string&, const bgr_picture&) override { return e_notimpl; }
};
}  // namespace

int init_com() { return 0; }

int load_media_foundation() {
  // The libraries' own messages would land on standard error, which is the protocol stream of
  // the picture-streaming commands; the converter reports through its own lines only.
  av_log_set_level(AV_LOG_QUIET);
  started = true;
  return 0;
}

bool media_foundation_started() { return started; }
void shutdown_media_foundation() { started = false; }

bool is_n_edition() { return false; }

bool mft_listed(const guid& category, const guid& major, const guid& subtype, transform_match match) {
  bool video = category == media_guids::transform_video_decoder || category == media_guids::transform_video_encoder;
  bool audio = category == media_guids::transform_audio_decoder || category == media_guids::transform_audio_encoder;
  if ((video && !(major == media_guids::major_video)) || (audio && !(major == media_guids::major_audio))) return false;
  bool encoder = category == media_guids::transform_video_encoder || category == media_guids::transform_audio_encoder;
  // Windows lists decoders by their input type and encoders by their output type.
  if (encoder != (match == transform_match::output)) return false;
  AVCodecID id = codec_id_for_subtype(subtype);
  if (id == AV_CODEC_ID_NONE) return false;
  AVMediaType kind = avcodec_get_type(id);
  if ((major == media_guids::major_video) != (kind == AVMEDIA_TYPE_VIDEO)) return false;
  return encoder ? avcodec_find_encoder(id) != nullptr : avcodec_find_decoder(id) != nullptr;
}

int create_wic_factory(std::unique_ptr<image_factory>* factory) {
  *factory = std::make_unique<missing_image_factory>();
  return 0;
}

// Parts of the interface that later commands fill in on this platform.
hresult create_sink_writer(const os_string&, const sink_writer_options&, std::unique_ptr<sink_writer>* writer) {
  writer->reset();
  return e_notimpl;
}

hresult vault_protect(const std::vector<std::uint8_t>&, const std::vector<std::uint8_t>&, std::vector<std::uint8_t>*) {
  return e_notimpl;
}

hresult vault_unprotect(const std::vector<std::uint8_t>&, const std::vector<std::uint8_t>&, std::vector<std::uint8_t>*) {
  return e_notimpl;
}

}  // namespace vortaline::media
