#pragma once
// Owners of FFmpeg's objects, each freed exactly once by its own call, the HRESULT a Windows
// component gives for an FFmpeg error, and the time base of the platform's sample times. Shared
// by the Linux reader and writer.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cerrno>
#include <memory>

#include "media/platform/hresult.h"
#include "media/platform/media_types.h"

namespace vortaline::media {

// Sample times as FFmpeg's time base: units of 100 ns.
constexpr AVRational hundred_ns{1, static_cast<int>(time_units_per_second)};

struct format_closer {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using format_ptr = std::unique_ptr<AVFormatContext, format_closer>;
struct codec_closer {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using codec_ptr = std::unique_ptr<AVCodecContext, codec_closer>;
struct frame_closer {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using frame_ptr = std::unique_ptr<AVFrame, frame_closer>;
struct packet_closer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using packet_ptr = std::unique_ptr<AVPacket, packet_closer>;
struct sws_closer {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using sws_ptr = std::unique_ptr<SwsContext, sws_closer>;
struct swr_closer {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
using swr_ptr = std::unique_ptr<SwrContext, swr_closer>;
struct pool_closer {
  void operator()(AVBufferPool* p) const { av_buffer_pool_uninit(&p); }
};
using pool_ptr = std::unique_ptr<AVBufferPool, pool_closer>;
struct buffer_closer {
  void operator()(AVBufferRef* b) const { av_buffer_unref(&b); }
};
using buffer_ptr = std::unique_ptr<AVBufferRef, buffer_closer>;

struct dictionary {
  AVDictionary* d = nullptr;
  dictionary() = default;
  dictionary(const dictionary&) = delete;
  dictionary& operator=(const dictionary&) = delete;
  ~dictionary() { av_dict_free(&d); }
};

struct channel_layout {
  AVChannelLayout l{};
  ~channel_layout() { av_channel_layout_uninit(&l); }
};

// The HRESULT Windows gives where FFmpeg answers with this error: file errors as their Windows
// error codes, data it cannot parse as an unsupported stream. EPERM is not among the file errors:
// its value, -1, is what many demuxers return for any failure (a 13-byte 8SVX file), and a file
// that may not be opened fails with EACCES.
inline hresult hresult_from_averror(int e) {
  if (e == AVERROR(ENOENT)) return e_file_not_found;
  if (e == AVERROR(ENOTDIR)) return e_path_not_found;
  if (e == AVERROR(EACCES) || e == AVERROR(EISDIR) || e == AVERROR(EROFS)) return e_access_denied;
  if (e == AVERROR(ENOMEM)) return e_outofmemory;
  if (e == AVERROR(ENOSPC) || e == AVERROR(EDQUOT)) return e_disk_full;
  if (e == AVERROR_INVALIDDATA || e == AVERROR_DEMUXER_NOT_FOUND || e == AVERROR_EOF)
    return mf_e_unsupported_byte_stream_type;
  return e_fail;
}

}  // namespace vortaline::media
