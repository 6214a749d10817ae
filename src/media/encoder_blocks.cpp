#include "media/encoder_blocks.h"

#include "media/errors.h"

namespace vortaline::media {

int make_pcm_type(std::uint32_t rate, std::uint32_t channels, media_type* type) {
  if (!type) return record_error(err_interno, e_pointer, "falha ao criar o tipo PCM");
  type->clear();
  type->set_guid(media_key::major_type, media_guids::major_audio);
  type->set_guid(media_key::subtype, media_guids::audio_pcm);
  type->set_u32(media_key::audio_bits_per_sample, 16);
  type->set_u32(media_key::audio_samples_per_second, rate);
  type->set_u32(media_key::audio_channels, channels);
  type->set_u32(media_key::audio_block_alignment, channels * 2);
  type->set_u32(media_key::audio_avg_bytes_per_second, rate * channels * 2);
  type->set_u32(media_key::all_samples_independent, 1);
  return 0;
}

}  // namespace vortaline::media
