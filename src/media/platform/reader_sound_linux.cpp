// Decoded sound as the PCM type a caller asked for, as Windows' reader gives it: the decoder's
// own buffer when it is already 16-bit interleaved at the asked rate and channels, otherwise
// converted by libswresample. Sample times run on from the first after an open or a seek, by the
// samples delivered, so that the sound has no gaps.
extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "media/platform/reader_streams_linux.h"

namespace vortaline::media {
namespace {

// Bounds that set_sound_type applies before it multiplies: at the top, 384000 * 8 channels * 4
// bytes is 12288000 bytes per second, well inside 32 bits.
constexpr std::uint32_t most_channels = 8;
constexpr std::uint32_t lowest_rate = 1000;
constexpr std::uint32_t highest_rate = 384000;

// Compares the input side only, because set_sound_type drops the resampler whenever the output
// changes. A failed layout comparison is not 0 either, and so leads to a new resampler.
bool resampler_fits(const stream_state& st, const AVFrame* f) {
  return st.resampler && st.resampler_rate == f->sample_rate && st.resampler_format == f->format &&
         av_channel_layout_compare(&st.resampler_layout.l, &f->ch_layout) == 0;
}

// libswresample with its default settings: a 32-tap windowed-sinc filter, the standard
// down-mix matrix, no dither.
hresult make_resampler(stream_state& st, const AVFrame* f) {
  channel_layout in, out;
  // Without a usable layout only the channel count is trusted: 2 channels become stereo.
  if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&f->ch_layout) == 0)
    av_channel_layout_default(&in.l, f->ch_layout.nb_channels);
  else if (av_channel_layout_copy(&in.l, &f->ch_layout) < 0)
    return e_outofmemory;
  av_channel_layout_default(&out.l, static_cast<int>(st.sound_channels));
  SwrContext* raw = nullptr;
  if (swr_alloc_set_opts2(&raw, &out.l, st.sound_format, static_cast<int>(st.sound_rate), &in.l,
                          static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr) < 0)
    return mf_e_invalidmediatype;
  swr_ptr resampler(raw);
  if (swr_init(resampler.get()) < 0) return mf_e_invalidmediatype;
  // Base plus written time is the same before and after, so the `time` deliver_sound has already
  // worked out stays right: base 0 with 48000 samples at 48000 Hz becomes base 10000000 with none.
  if (st.resampler) {
    // The decoded format changed in the middle: the new sound goes on from where the old ended.
    st.sound_base += av_rescale(st.sound_written, 10000000, st.sound_rate);
    st.sound_written = 0;
  }
  st.resampler = std::move(resampler);
  st.resampler_rate = f->sample_rate;
  st.resampler_format = static_cast<AVSampleFormat>(f->format);
  av_channel_layout_uninit(&st.resampler_layout.l);
  // Keeps the frame's own layout, not the default put in its place; otherwise resampler_fits would
  // refuse every later frame with an unspecified layout.
  av_channel_layout_copy(&st.resampler_layout.l, &f->ch_layout);
  st.resampler_flushed = false;
  return s_ok;
}

}  // namespace

// All checks come before the first change to `st`, so a refused type leaves the current one in
// force.
hresult set_sound_type(stream_state& st, const guid& subtype, const media_type& asked) {
  AVSampleFormat format;
  std::uint32_t bits = 0;
  bool has_bits = asked.get_u32(media_key::audio_bits_per_sample, bits) == s_ok;
  if (subtype == media_guids::audio_pcm && (!has_bits || bits == 16))
    format = AV_SAMPLE_FMT_S16;
  else if (subtype == media_guids::audio_float && (!has_bits || bits == 32))
    format = AV_SAMPLE_FMT_FLT;
  else
    return mf_e_invalidmediatype;
  const AVCodecParameters* p = st.stream->codecpar;
  std::uint32_t rate = 0, channels = 0;
  if (asked.get_u32(media_key::audio_samples_per_second, rate) != s_ok) rate = static_cast<std::uint32_t>(p->sample_rate);
  // A stream with more than 8 channels is refused unless the caller asks for a smaller count.
  if (asked.get_u32(media_key::audio_channels, channels) != s_ok)
    channels = static_cast<std::uint32_t>(p->ch_layout.nb_channels);
  if (rate < lowest_rate || rate > highest_rate || channels < 1 || channels > most_channels) return mf_e_invalidmediatype;
  st.kind = output_kind::sound;
  st.sound_format = format;
  st.sound_rate = rate;
  st.sound_channels = channels;
  st.resampler.reset();
  st.resampler_flushed = false;
  // No start time yet: the next frame delivered sets it.
  st.sound_base = AV_NOPTS_VALUE;
  st.sound_written = 0;
  std::uint32_t bytes = format == AV_SAMPLE_FMT_S16 ? 2 : 4;
  media_type& t = st.current;
  t.clear();
  t.set_guid(media_key::major_type, media_guids::major_audio);
  t.set_guid(media_key::subtype, subtype);
  t.set_u32(media_key::audio_bits_per_sample, bytes * 8);
  t.set_u32(media_key::audio_samples_per_second, rate);
  t.set_u32(media_key::audio_channels, channels);
  // For 48000 Hz stereo in 16 bits, a block is 4 bytes and a second is 192000.
  t.set_u32(media_key::audio_block_alignment, channels * bytes);
  t.set_u32(media_key::audio_avg_bytes_per_second, rate * channels * bytes);
  t.set_u32(media_key::all_samples_independent, 1);
  return s_ok;
}

// A null `f` drains what the resampler still holds. The result can be s_ok with `*sample`
// untouched, when there is nothing to deliver.
hresult deliver_sound(stream_state& st, const AVFrame* f, std::int64_t frame_start, std::int64_t* timestamp,
                      std::unique_ptr<media_sample>* sample) {
  if (f && f->nb_samples < 1) return s_ok;
  if (f && st.sound_base == AV_NOPTS_VALUE) {
    st.sound_base = frame_start;
    st.sound_written = 0;
  }
  std::uint32_t frame_bytes = st.sound_channels * static_cast<std::uint32_t>(av_get_bytes_per_sample(st.sound_format));
  // Scaled from the running total, so rounding does not add up: at 44100 Hz, three frames of 1024
  // samples end at 696599, where three rounded durations of 232200 would give 696600.
  std::int64_t time = st.sound_base + av_rescale(st.sound_written, 10000000, st.sound_rate);
  // Already 16-bit interleaved at the asked rate and channels: the decoder's own buffer.
  if (f && !st.resampler && f->format == st.sound_format && f->sample_rate == static_cast<int>(st.sound_rate) &&
      f->ch_layout.nb_channels == static_cast<int>(st.sound_channels) && f->buf[0] && !f->buf[1]) {
    std::size_t length = static_cast<std::size_t>(f->nb_samples) * frame_bytes;
    const std::uint8_t* start = f->buf[0]->data;
    // If the samples do not lie wholly inside the buffer, the frame goes through the resampler
    // instead.
    if (f->data[0] >= start && f->data[0] + length <= start + f->buf[0]->size) {
      buffer_ptr own(av_buffer_ref(f->buf[0]));
      if (!own) return e_outofmemory;
      std::int64_t duration = av_rescale(f->nb_samples, 10000000, st.sound_rate);
      *timestamp = time;
      *sample = make_sample(std::move(own), f->data[0], static_cast<std::uint32_t>(length), 0, time, duration);
      st.sound_written += f->nb_samples;
      st.next_time = time + duration;
      return s_ok;
    }
  }
  if (f && !resampler_fits(st, f)) {
    if (hresult hr = make_resampler(st, f); failed(hr)) return hr;
  }
  // Reached without a resampler when draining sound that was passed on directly; nothing was held
  // back.
  if (!st.resampler) return s_ok;
  // An upper bound that includes samples held from earlier calls; `made` below is the real count.
  int room = swr_get_out_samples(st.resampler.get(), f ? f->nb_samples : 0);
  if (room <= 0) return s_ok;
  buffer_ptr out(av_buffer_alloc(static_cast<std::size_t>(room) * frame_bytes));
  if (!out) return e_outofmemory;
  std::uint8_t* planes[1] = {out->data};
  int made = swr_convert(st.resampler.get(), planes, room, f ? const_cast<const std::uint8_t**>(f->extended_data) : nullptr,
                         f ? f->nb_samples : 0);
  if (made < 0) return e_fail;
  if (made == 0) return s_ok;
  std::int64_t duration = av_rescale(made, 10000000, st.sound_rate);
  *timestamp = time;
  // Read before the move, which empties `out`.
  std::uint8_t* data = out->data;
  *sample = make_sample(std::move(out), data, static_cast<std::uint32_t>(made) * frame_bytes, 0, time, duration);
  // Counts samples that came out, not those put in, since the filter holds some back.
  st.sound_written += made;
  st.next_time = time + duration;
  return s_ok;
}

}  // namespace vortaline::media
