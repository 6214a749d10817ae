// The Linux sink writer's AAC stream: libavcodec's AAC-LC encoder, fed 16-bit interleaved PCM cut
// into its frames of 1024 samples as float planes.
#include <algorithm>
#include <cstring>

#include "media/platform/writer_streams_linux.h"

namespace vortaline::media {
namespace {

// What the AAC encoder accepts, as Windows' AAC encoder does.
constexpr std::uint32_t aac_rates[] = {44100, 48000};
// Bytes per second; `open_aac_stream` multiplies by 8 for the encoder, so 12000 becomes 96000
// bit/s and 24000 becomes 192000 bit/s.
constexpr std::uint32_t aac_byte_rates[] = {12000, 16000, 20000, 24000};

// `count` samples from `pending` at `from` (in values), to float planes.
hresult encode_sound_frame(mp4_muxer& file, stream_slot& slot, std::size_t count, std::size_t from = 0) {
  AVFrame* f = slot.audio_frame.get();
  f->nb_samples = slot.encoder->frame_size;  // the size a reallocation makes
  // The encoder may still hold a reference to the previous frame's planes; this gives the frame
  // fresh ones in that case, so that samples already handed over are not overwritten.
  if (av_frame_make_writable(f) < 0) return e_outofmemory;
  f->nb_samples = static_cast<int>(count);
  const std::int16_t* in = slot.pending.data() + from;
  for (std::uint32_t ch = 0; ch < slot.channels; ++ch) {
    auto* plane = reinterpret_cast<float*>(f->data[ch]);
    // Picks one channel out of the interleaved values: in stereo, i = 3 of channel 1 reads in[7].
    // The factor maps -32768 to -1.0 and 32767 to just under 1.0.
    for (std::size_t i = 0; i < count; ++i) plane[i] = static_cast<float>(in[i * slot.channels + ch]) * (1.0f / 32768.0f);
  }
  f->pts = slot.next_pts;
  slot.next_pts += static_cast<std::int64_t>(count);
  return file.send(slot, f);
}

}  // namespace

hresult open_aac_stream(mp4_muxer& file, stream_slot& slot, const media_type& input) {
  const media_type& out = slot.output;
  std::uint32_t byte_rate = u32_or(&out, media_key::audio_avg_bytes_per_second, 0);
  bool known_rate = std::find(std::begin(aac_rates), std::end(aac_rates), slot.rate) != std::end(aac_rates);
  bool known_byte_rate =
      std::find(std::begin(aac_byte_rates), std::end(aac_byte_rates), byte_rate) != std::end(aac_byte_rates);
  // The slot's rate and channel count must be filled in before this call; the encoder is set up
  // from them.
  if (!known_rate || !known_byte_rate || slot.channels > 2) return mf_e_invalidmediatype;
  // Nothing here resamples or mixes, so the input has to match the output's rate and channels
  // exactly.
  if (!subtype_is(input, media_guids::major_audio, media_guids::audio_pcm) ||
      u32_or(&input, media_key::audio_bits_per_sample, 0) != 16 ||
      u32_or(&input, media_key::audio_samples_per_second, 0) != slot.rate ||
      u32_or(&input, media_key::audio_channels, 0) != slot.channels)
    return mf_e_invalidmediatype;
  const AVCodec* codec = avcodec_find_encoder_by_name("aac");
  if (!codec) return mf_e_topo_codec_not_found;
  codec_ptr encoder(avcodec_alloc_context3(codec));
  if (!encoder) return e_outofmemory;
  AVCodecContext* c = encoder.get();
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->sample_rate = static_cast<int>(slot.rate);
  av_channel_layout_default(&c->ch_layout, static_cast<int>(slot.channels));
  c->bit_rate = static_cast<std::int64_t>(byte_rate) * 8;
  c->profile = FF_PROFILE_AAC_LOW;
  c->time_base = AVRational{1, static_cast<int>(slot.rate)};
  // Must be set before the encoder is opened, which is when it decides where its header goes.
  if (file.global_header()) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int e = avcodec_open2(c, codec, nullptr);
  if (e == AVERROR(ENOMEM)) return e_outofmemory;
  if (e < 0) return mf_e_invalidmediatype;
  // Only after opening does the context hold the encoder's header and final parameters for the
  // track.
  if ((e = avcodec_parameters_from_context(slot.stream->codecpar, c)) < 0) return hresult_from_averror(e);
  slot.stream->time_base = c->time_base;
  frame_ptr frame(av_frame_alloc());
  if (!frame) return e_outofmemory;
  frame->format = c->sample_fmt;
  // The frame size is known only once the encoder is open.
  frame->nb_samples = c->frame_size;
  frame->sample_rate = c->sample_rate;
  if (av_channel_layout_copy(&frame->ch_layout, &c->ch_layout) < 0 || av_frame_get_buffer(frame.get(), 0) < 0)
    return e_outofmemory;
  slot.audio_frame = std::move(frame);
  slot.encoder = std::move(encoder);
  return s_ok;
}

// Sound is encoded in the encoder's frames of 1024 samples; the track runs on from the first
// sample's time without gaps, counted in samples.
hresult write_pcm_sound(mp4_muxer& file, stream_slot& slot, media_buffer& buffer, std::int64_t time) {
  std::uint8_t* data = nullptr;
  std::uint32_t length = 0;
  hresult hr = buffer.lock(&data, nullptr, &length);
  if (failed(hr)) return hr;
  // Rounds down to whole samples of all channels: 4099 bytes of stereo give 2048 values, and the
  // odd 3 bytes are dropped.
  const std::size_t values = length / 2 / slot.channels * slot.channels;
  std::size_t old = slot.pending.size();
  slot.pending.resize(old + values);
  if (values) std::memcpy(slot.pending.data() + old, data, values * 2);
  buffer.unlock();
  // Only the first buffer's time counts: one second, 10000000 units, becomes 48000 at 48 kHz.
  // Later times are ignored.
  if (slot.next_pts == AV_NOPTS_VALUE)
    slot.next_pts = av_rescale_q(time, hundred_ns, AVRational{1, static_cast<int>(slot.rate)});
  const std::size_t frame_values = static_cast<std::size_t>(slot.encoder->frame_size) * slot.channels;
  std::size_t used = 0;
  // With 5000 stereo values waiting, two frames of 2048 go out, `used` ends at 4096 and 904 values
  // stay for the next call.
  while (slot.pending.size() - used >= frame_values) {
    hr = encode_sound_frame(file, slot, static_cast<std::size_t>(slot.encoder->frame_size), used);
    if (failed(hr)) return hr;
    used += frame_values;
  }
  slot.pending.erase(slot.pending.begin(), slot.pending.begin() + static_cast<std::ptrdiff_t>(used));
  return s_ok;
}

// Only the last frame may be shorter than the others, so no PCM may follow: 904 stereo values left
// make a frame of 452 samples. This does not drain the encoder, which takes a null frame through
// `send`.
hresult finish_pcm_sound(mp4_muxer& file, stream_slot& slot) {
  if (slot.pending.empty()) return s_ok;
  return encode_sound_frame(file, slot, slot.pending.size() / slot.channels);
}

}  // namespace vortaline::media
