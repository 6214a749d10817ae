// Decoded pictures as the type a caller asked for, as Windows' reader gives them with its video
// processing on: the decoder's own frame when it already has the layout, otherwise converted by
// libswscale (in slice threads) into a buffer from a pool, so that a run of pictures allocates once.
extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "media/platform/reader_streams_linux.h"

namespace vortaline::media {
namespace {

constexpr std::uint32_t largest_side = 16384;

// Media type values of the YUV matrix and the nominal range.
constexpr std::uint32_t mf_matrix_bt709 = 1, mf_matrix_bt601 = 2, mf_matrix_smpte240m = 3, mf_matrix_bt2020 = 4;
constexpr std::uint32_t mf_range_full = 1, mf_range_limited = 2;

std::uint32_t matrix_value(AVColorSpace space) {
  switch (space) {
    case AVCOL_SPC_BT709: return mf_matrix_bt709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return mf_matrix_bt601;
    case AVCOL_SPC_SMPTE240M: return mf_matrix_smpte240m;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return mf_matrix_bt2020;
    default: return 0;
  }
}

int sws_space(std::uint32_t matrix) {
  switch (matrix) {
    case mf_matrix_bt709: return SWS_CS_ITU709;
    case mf_matrix_smpte240m: return SWS_CS_SMPTE240M;
    case mf_matrix_bt2020: return SWS_CS_BT2020;
    default: return SWS_CS_ITU601;
  }
}

// The "J" formats are the same layouts as their plain ones with full-range values; libswscale
// wants the plain format and the range said apart.
AVPixelFormat plain_format(int format, bool* full_range) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P: *full_range = true; return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: *full_range = true; return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: *full_range = true; return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: *full_range = true; return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: *full_range = true; return AV_PIX_FMT_YUV411P;
    default: return static_cast<AVPixelFormat>(format);
  }
}

// A scaler for a change of size spreads each picture over slice threads, one per processor: on a
// large picture the scaling otherwise costs as much as the decoding, and it sits on the caller's
// thread between the decoder and whatever consumes the pictures. A change of layout alone (the
// decoder's planes to NV12 at the same size) is a copy that one thread does at the speed of
// memory; slice threads there only add a wait for the slowest of them to every picture, which on
// a busy machine held the decoder back.
sws_ptr make_scaler(int width, int height, AVPixelFormat from, int out_width, int out_height, AVPixelFormat to,
                    int flags, int threads) {
  sws_ptr scaler(sws_alloc_context());
  if (!scaler) return nullptr;
  SwsContext* s = scaler.get();
  if (av_opt_set_int(s, "srcw", width, 0) < 0 || av_opt_set_int(s, "srch", height, 0) < 0 ||
      av_opt_set_int(s, "src_format", from, 0) < 0 || av_opt_set_int(s, "dstw", out_width, 0) < 0 ||
      av_opt_set_int(s, "dsth", out_height, 0) < 0 || av_opt_set_int(s, "dst_format", to, 0) < 0 ||
      av_opt_set_int(s, "sws_flags", flags, 0) < 0 || av_opt_set_int(s, "threads", threads, 0) < 0)
    return nullptr;
  if (sws_init_context(s, nullptr, nullptr) < 0) return nullptr;
  return scaler;
}

// The stride of the delivered pictures: rows start 64-byte aligned.
std::int32_t picture_pitch(const stream_state& st) {
  std::uint32_t row = st.out_format == AV_PIX_FMT_NV12 ? st.out_width + (st.out_width & 1) : st.out_width * 4;
  return static_cast<std::int32_t>((row + 63) / 64 * 64);
}

// The delivered picture type: size, rate, the stride of the buffers, matrix and range.
// An `aspect` of 0:0 means none was asked for.
void picture_type(stream_state& st, const guid& subtype, rational aspect) {
  const AVCodecParameters* p = st.stream->codecpar;
  media_type& t = st.current;
  t.clear();
  t.set_guid(media_key::major_type, media_guids::major_video);
  t.set_guid(media_key::subtype, subtype);
  t.set_frame_size({st.out_width, st.out_height});
  if (st.stream->r_frame_rate.num > 0 && st.stream->r_frame_rate.den > 0)
    t.set_rational(media_key::frame_rate, {static_cast<std::uint32_t>(st.stream->r_frame_rate.num),
                                           static_cast<std::uint32_t>(st.stream->r_frame_rate.den)});
  if (aspect != rational{})
    t.set_rational(media_key::pixel_aspect_ratio, aspect);
  else if (p->sample_aspect_ratio.num > 0 && p->sample_aspect_ratio.den > 0 && st.follow_decoded_size)
    t.set_rational(media_key::pixel_aspect_ratio, {static_cast<std::uint32_t>(p->sample_aspect_ratio.num),
                                                   static_cast<std::uint32_t>(p->sample_aspect_ratio.den)});
  else
    t.set_rational(media_key::pixel_aspect_ratio, {1, 1});
  t.set_u32(media_key::interlace_mode, 2);
  t.set_u32(media_key::default_stride, static_cast<std::uint32_t>(picture_pitch(st)));
  t.set_u32(media_key::all_samples_independent, 1);
  if (st.out_format == AV_PIX_FMT_NV12) {
    bool full = p->color_range == AVCOL_RANGE_JPEG;
    plain_format(p->format, &full);
    std::uint32_t matrix = matrix_value(p->color_space);
    if (matrix) t.set_u32(media_key::yuv_matrix, matrix);
    t.set_u32(media_key::nominal_range, full ? mf_range_full : mf_range_limited);
  }
}

// A reference to the decoded frame when it is already the asked format, size and layout (one
// buffer, the rows at the type's stride, NV12's chroma right after its luma).
buffer_ptr frame_in_place(const stream_state& st, const AVFrame* f, std::int32_t pitch, std::size_t length) {
  if (f->format != st.out_format || static_cast<std::uint32_t>(f->width) != st.out_width ||
      static_cast<std::uint32_t>(f->height) != st.out_height || !f->buf[0] || f->linesize[0] != pitch)
    return nullptr;
  if (st.out_format == AV_PIX_FMT_NV12 &&
      (f->linesize[1] != pitch || f->data[1] != f->data[0] + static_cast<std::size_t>(pitch) * st.out_height))
    return nullptr;
  const std::uint8_t* start = f->buf[0]->data;
  if (f->data[0] < start || f->data[0] + length > start + f->buf[0]->size) return nullptr;
  return buffer_ptr(av_buffer_ref(f->buf[0]));
}

}  // namespace

hresult set_picture_type(stream_state& st, const guid& subtype, const media_type& asked, bool video_processing) {
  AVPixelFormat format;
  if (subtype == media_guids::video_nv12)
    format = AV_PIX_FMT_NV12;
  else if (subtype == media_guids::video_rgb32)
    format = AV_PIX_FMT_BGR0;
  else
    return mf_e_invalidmediatype;
  const AVCodecParameters* p = st.stream->codecpar;
  picture_size size;
  std::uint32_t width = 0, height = 0;
  if (asked.get_frame_size(size) == s_ok) {
    width = size.width;
    height = size.height;
    if (width == 0 || height == 0 || width > largest_side || height > largest_side) return mf_e_invalidmediatype;
    bool native_size = width == static_cast<std::uint32_t>(p->width) && height == static_cast<std::uint32_t>(p->height);
    // Without video processing the decoder's own output is all there is.
    if (!native_size && !video_processing) return mf_e_invalidmediatype;
  }
  if (format == AV_PIX_FMT_BGR0 && !video_processing) return mf_e_invalidmediatype;
  st.kind = output_kind::picture;
  st.out_format = format;
  st.follow_decoded_size = width == 0;
  st.out_width = width ? width : static_cast<std::uint32_t>(p->width);
  st.out_height = height ? height : static_cast<std::uint32_t>(p->height);
  rational aspect;
  if (asked.get_rational(media_key::pixel_aspect_ratio, aspect) != s_ok) aspect = {};
  picture_type(st, subtype, aspect);
  return s_ok;
}

hresult deliver_picture(stream_state& st, const AVFrame* f, std::int64_t time, std::int64_t duration,
                        AVFrame* scale_in, AVFrame* scale_out, std::uint32_t* flags, std::int64_t* timestamp,
                        std::unique_ptr<media_sample>* sample) {
  if (f->width < 1 || f->height < 1) return s_ok;
  if (st.follow_decoded_size &&
      (static_cast<std::uint32_t>(f->width) != st.out_width || static_cast<std::uint32_t>(f->height) != st.out_height)) {
    // The stream changed size: the type changes with it, and the caller is told.
    guid subtype;
    st.current.get_guid(media_key::subtype, subtype);
    rational aspect;
    st.current.get_rational(media_key::pixel_aspect_ratio, aspect);
    st.out_width = static_cast<std::uint32_t>(f->width);
    st.out_height = static_cast<std::uint32_t>(f->height);
    picture_type(st, subtype, aspect);
    *flags |= readerf_currentmediatypechanged;
  }
  st.next_time = time + duration;
  *timestamp = time;

  std::int32_t pitch = picture_pitch(st);
  std::uint32_t rows = st.out_format == AV_PIX_FMT_NV12 ? st.out_height + (st.out_height + 1) / 2 : st.out_height;
  std::size_t length = static_cast<std::size_t>(pitch) * rows;

  if (buffer_ptr own = frame_in_place(st, f, pitch, length)) {
    *sample = make_sample(std::move(own), f->data[0], static_cast<std::uint32_t>(length), pitch, time, duration);
    return s_ok;
  }
  bool full = f->color_range == AVCOL_RANGE_JPEG;
  AVPixelFormat source = plain_format(f->format, &full);
  std::uint32_t matrix = matrix_value(f->colorspace);
  if (!matrix) matrix = matrix_value(st.stream->codecpar->color_space);
  if (!st.scaler || st.scaler_width != f->width || st.scaler_height != f->height || st.scaler_format != source ||
      st.scaler_full_range != full || st.scaler_matrix != matrix) {
    bool same_size = static_cast<std::uint32_t>(f->width) == st.out_width &&
                     static_cast<std::uint32_t>(f->height) == st.out_height;
    st.scaler = make_scaler(f->width, f->height, source, static_cast<int>(st.out_width),
                            static_cast<int>(st.out_height), st.out_format, same_size ? SWS_POINT : SWS_BICUBIC,
                            same_size ? 1 : 0);
    if (!st.scaler) return mf_e_invalidmediatype;
    const int* coefficients = sws_getCoefficients(sws_space(matrix));
    // YUV stays in its own range and matrix; RGB comes out full range.
    bool rgb_out = st.out_format == AV_PIX_FMT_BGR0;
    sws_setColorspaceDetails(st.scaler.get(), coefficients, full ? 1 : 0, coefficients, rgb_out ? 1 : (full ? 1 : 0), 0,
                             1 << 16, 1 << 16);
    st.scaler_width = f->width;
    st.scaler_height = f->height;
    st.scaler_format = source;
    st.scaler_full_range = full;
    st.scaler_matrix = matrix;
  }
  if (!st.pool || st.pool_size != length) {
    st.pool.reset(av_buffer_pool_init(length, av_buffer_alloc));
    st.pool_size = length;
    if (!st.pool) return e_outofmemory;
  }
  buffer_ptr out(av_buffer_pool_get(st.pool.get()));
  if (!out) return e_outofmemory;
  // The scaler works on frames: the decoded one under the plain format it was made for, and
  // one over the pooled buffer.
  AVFrame* in = scale_in;
  AVFrame* to = scale_out;
  if (av_frame_ref(in, f) < 0) return e_outofmemory;
  in->format = source;
  to->buf[0] = av_buffer_ref(out.get());
  if (!to->buf[0]) {
    av_frame_unref(in);
    return e_outofmemory;
  }
  to->format = st.out_format;
  to->width = static_cast<int>(st.out_width);
  to->height = static_cast<int>(st.out_height);
  to->data[0] = out->data;
  to->linesize[0] = pitch;
  if (st.out_format == AV_PIX_FMT_NV12) {
    to->data[1] = out->data + static_cast<std::size_t>(pitch) * st.out_height;
    to->linesize[1] = pitch;
  }
  int e = sws_scale_frame(st.scaler.get(), to, in);
  av_frame_unref(in);
  av_frame_unref(to);
  if (e < 0) return e == AVERROR(ENOMEM) ? e_outofmemory : e_fail;
  std::uint8_t* data = out->data;
  *sample = make_sample(std::move(out), data, static_cast<std::uint32_t>(length), pitch, time, duration);
  return s_ok;
}

}  // namespace vortaline::media
