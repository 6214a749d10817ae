// The WAV chunk walk and the input checks on any bytes taken as a whole file: they read nothing
// outside it, and what they accept lies inside it and is whole frames of 16-bit PCM.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "media/wav_chunks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vortaline::media;
  wav_info info;
  int walked = parse_wav_chunks(data, size, &info);
  if (walked != wav_walk_found && walked != wav_walk_no_data && walked != wav_walk_inconsistent) std::abort();
  if (walked == wav_walk_found &&
      (info.data_length == 0 || info.data_offset < 20 || info.data_offset > size ||
       info.data_length > size - info.data_offset))
    std::abort();
  wav_refusal refusal = accept_wav({data, size}, &info);
  if (refusal == wav_refusal::none) {
    if (info.format_tag != 1 || info.bits_per_sample != 16 || (info.channels != 1 && info.channels != 2) ||
        (info.sample_rate != 44100 && info.sample_rate != 48000) || info.data_length == 0 ||
        info.data_length % (info.channels * 2) != 0 || info.data_offset + info.data_length > size)
      std::abort();
    // Every accepted byte is readable (the sanitizer sees a read outside the input).
    volatile std::uint8_t sum = 0;
    sum = static_cast<std::uint8_t>(sum + data[info.data_offset] + data[info.data_offset + info.data_length - 1]);
  } else if (wav_refusal_message(refusal)[0] == '\0') {
    std::abort();
  }
  return 0;
}
