// The Linux sink writer's H.264 stream: libx264 set up from the codec API's settings, and
// pictures handed to it without a copy.
//
// H.264 is constant bit rate in the strict sense: the rate limits equal the mean, a one-second
// buffer, and x264's HRD signalling with filler data, so the bit rate holds over any stretch of
// the file. Key frames come exactly every GOP frames (no scene-cut key frames). The frame refers
// to the sample's own buffer, which x264 copies into its lookahead. The rotation goes into the
// track header's matrix, no pixel is turned.
extern "C" {
#include <libavutil/display.h>
#include <libavutil/opt.h>
}

#include <new>
#include <string>

#include "media/platform/writer_streams_linux.h"

namespace vortaline::media {
namespace {

// Windows' codec API values.
constexpr std::uint32_t rate_control_cbr = 0;
constexpr std::uint32_t h264_profile_baseline = 66, h264_profile_main = 77, h264_profile_high = 100;

// x264's preset for the codec API's quality-versus-speed value (50 unless set).
const char* x264_preset(std::uint32_t quality_vs_speed) {
  if (quality_vs_speed <= 33) return "superfast";
  if (quality_vs_speed <= 66) return "veryfast";
  if (quality_vs_speed <= 90) return "fast";
  return "medium";
}

const char* x264_profile(std::uint32_t profile) {
  switch (profile) {
    case h264_profile_baseline: return "baseline";
    case h264_profile_high: return "high";
    default: return "main";
  }
}

// Keeps a sample's buffer alive while FFmpeg holds the frame that points into it.
void release_held_buffer(void* opaque, std::uint8_t*) { delete static_cast<std::shared_ptr<media_buffer>*>(opaque); }

}  // namespace

hresult open_h264_stream(mp4_muxer& file, stream_slot& slot, const media_type& input, const media_type* parameters) {
  picture_size size;
  if (!subtype_is(input, media_guids::major_video, media_guids::video_nv12) || input.get_frame_size(size) != s_ok ||
      size.width != slot.width || size.height != slot.height || slot.width % 2 != 0 || slot.height % 2 != 0)
    return mf_e_invalidmediatype;
  const media_type& out = slot.output;
  std::uint32_t bitrate = u32_or(parameters, media_key::mean_bit_rate, u32_or(&out, media_key::avg_bitrate, 0));
  if (bitrate == 0) return mf_e_invalidmediatype;
  rational rate, aspect;
  out.get_rational(media_key::frame_rate, rate);
  AVRational frame_rate{static_cast<int>(rate.num), static_cast<int>(rate.den)};
  if (frame_rate.num <= 0 || frame_rate.den <= 0) return mf_e_invalidmediatype;
  std::uint32_t rounded = static_cast<std::uint32_t>((static_cast<std::uint64_t>(frame_rate.num) + frame_rate.den / 2) /
                                                     static_cast<std::uint64_t>(frame_rate.den));
  std::uint32_t gop = u32_or(parameters, media_key::gop_size, 0);
  if (gop == 0) gop = rounded ? rounded * 2 : 60;

  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) return mf_e_topo_codec_not_found;
  codec_ptr encoder(avcodec_alloc_context3(codec));
  if (!encoder) return e_outofmemory;
  AVCodecContext* c = encoder.get();
  c->width = static_cast<int>(slot.width);
  c->height = static_cast<int>(slot.height);
  c->pix_fmt = AV_PIX_FMT_NV12;
  c->time_base = video_clock;
  c->framerate = frame_rate;
  if (out.get_rational(media_key::pixel_aspect_ratio, aspect) == s_ok && aspect.num && aspect.den)
    c->sample_aspect_ratio = AVRational{static_cast<int>(aspect.num), static_cast<int>(aspect.den)};
  c->gop_size = static_cast<int>(gop);
  c->keyint_min = static_cast<int>(gop);
  c->bit_rate = bitrate;
  c->thread_count = 0;  // x264 picks its frame threads from the processors
  std::string params = "scenecut=0";
  if (u32_or(parameters, media_key::rate_control_mode, rate_control_cbr) == rate_control_cbr) {
    c->rc_min_rate = c->rc_max_rate = bitrate;
    c->rc_buffer_size = static_cast<int>(bitrate);
    av_opt_set(c->priv_data, "nal-hrd", "cbr", 0);
    params += ":force-cfr=1";
  }
  av_opt_set(c->priv_data, "preset", x264_preset(u32_or(parameters, media_key::quality_vs_speed, 50)), 0);
  av_opt_set(c->priv_data, "profile", x264_profile(u32_or(&out, media_key::mpeg2_profile, h264_profile_main)), 0);
  av_opt_set(c->priv_data, "x264-params", params.c_str(), 0);
  if (file.global_header()) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int e = avcodec_open2(c, codec, nullptr);
  if (e == AVERROR(ENOMEM)) return e_outofmemory;
  if (e < 0) return mf_e_invalidmediatype;
  if ((e = avcodec_parameters_from_context(slot.stream->codecpar, c)) < 0) return hresult_from_averror(e);
  slot.stream->time_base = video_clock;
  slot.stream->avg_frame_rate = frame_rate;
  slot.stream->sample_aspect_ratio = c->sample_aspect_ratio;
  // The rotation of either type, as Windows' writer takes it from the stream's types.
  std::uint32_t rotation = u32_or(&out, media_key::video_rotation, u32_or(&input, media_key::video_rotation, 0));
  if (rotation % 90 != 0 || rotation >= 360) return mf_e_invalidmediatype;
  if (rotation != 0) {
    auto* matrix = reinterpret_cast<std::int32_t*>(
        av_stream_new_side_data(slot.stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t)));
    if (!matrix) return e_outofmemory;
    // Clockwise degrees here give the matrix a phone writes for the same turn.
    av_display_rotation_set(matrix, static_cast<double>(rotation));
  }
  std::uint32_t stride = u32_or(&input, media_key::default_stride, 0);
  slot.input_stride = static_cast<std::int32_t>(stride);
  slot.encoder = std::move(encoder);
  return s_ok;
}

hresult check_nv12_picture(const stream_slot& slot, media_buffer& buffer, picture_view* view) {
  std::uint8_t* data = nullptr;
  std::uint32_t length = 0;
  hresult hr = buffer.lock(&data, nullptr, &length);
  if (failed(hr)) return hr;
  buffer.unlock();
  std::int32_t pitch = 0;
  std::uint8_t* scan0 = nullptr;
  if (buffer.lock_2d(&scan0, &pitch) == s_ok) {
    buffer.unlock_2d();
  } else {
    scan0 = data;
    pitch = slot.input_stride > 0 ? slot.input_stride : static_cast<std::int32_t>(slot.width);
  }
  if (pitch < static_cast<std::int32_t>(slot.width) || scan0 < data) return e_invalidarg;
  const std::uint64_t rows = slot.height + slot.height / 2;
  const std::uint64_t needed = static_cast<std::uint64_t>(pitch) * (rows - 1) + slot.width;
  if (static_cast<std::uint64_t>(scan0 - data) + needed > length) return mf_e_buffertoosmall;
  *view = picture_view{data, length, scan0, pitch};
  return s_ok;
}

hresult write_nv12_picture(mp4_muxer& file, stream_slot& slot, const std::shared_ptr<media_buffer>& buffer,
                           const picture_view& view, std::int64_t time) {
  frame_ptr frame(av_frame_alloc());
  if (!frame) return e_outofmemory;
  auto* held = new (std::nothrow) std::shared_ptr<media_buffer>(buffer);
  if (!held) return e_outofmemory;
  frame->buf[0] = av_buffer_create(view.data, view.length, release_held_buffer, held, AV_BUFFER_FLAG_READONLY);
  if (!frame->buf[0]) {
    delete held;
    return e_outofmemory;
  }
  frame->format = AV_PIX_FMT_NV12;
  frame->width = static_cast<int>(slot.width);
  frame->height = static_cast<int>(slot.height);
  frame->data[0] = view.scan0;
  frame->data[1] = view.scan0 + static_cast<std::ptrdiff_t>(view.pitch) * slot.height;
  frame->linesize[0] = frame->linesize[1] = view.pitch;
  // Times must rise for the muxer; a sample stamped at or before the last one moves one tick on.
  std::int64_t pts = av_rescale_q(time, hundred_ns, video_clock);
  if (slot.last_pts != AV_NOPTS_VALUE && pts <= slot.last_pts) pts = slot.last_pts + 1;
  slot.last_pts = pts;
  frame->pts = pts;
  return file.send(slot, frame.get());
}

}  // namespace vortaline::media
