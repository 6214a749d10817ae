// The codec listing on Linux: answered from libavcodec's encoders and decoders.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "media/platform/codec_map_linux.h"
#include "media/platform/transforms.h"

namespace vortaline::media {

bool transform_listed(const guid& category, const guid& major, const guid& subtype, transform_match match) {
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

bool mp4_writer_available() { return av_guess_format("mp4", nullptr, nullptr) != nullptr; }

}  // namespace vortaline::media
