// The texts that speak of the system: the Linux table never speaks of Windows nor gives its
// advice, and its formats take the same arguments as Windows' so one call serves both.
#include "media/system_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace vortaline::media {
namespace {

constexpr const char* system_texts::*all_texts[] = {
    &system_texts::image_not_opened,       &system_texts::image_without_decoder,
    &system_texts::image_pixels_not_decoded, &system_texts::avif_without_decoder,
    &system_texts::heic_not_opened,        &system_texts::heic_without_decoder,
    &system_texts::not_opened_as_video,    &system_texts::not_opened_as_audio,
    &system_texts::hevc_without_decoder,   &system_texts::h264_without_decoder,
    &system_texts::video_without_decoder,  &system_texts::wma_without_decoder,
    &system_texts::audio_not_prepared,     &system_texts::no_audio_samples,
    &system_texts::converter_crashed,      &system_texts::deadline_stuck,
    &system_texts::unsupported_file_format,
};

int conversions(const std::string& format) {
  int n = 0;
  for (std::size_t at = format.find('%'); at != std::string::npos; at = format.find('%', at + 1)) ++n;
  return n;
}

TEST(SystemTexts, LinuxSpeaksOfItsOwnSystemWithTheSameArguments) {
  static_assert(sizeof(system_texts) == sizeof all_texts / sizeof all_texts[0] * sizeof(const char*),
                "every text of the table is listed here");
  for (auto text : all_texts) {
    const std::string linux_text = linux_system_texts.*text, windows_text = windows_system_texts.*text;
    for (const char* word : {"Windows", "Microsoft", "Store", "Extens"})
      EXPECT_EQ(linux_text.find(word), std::string::npos) << linux_text;
    EXPECT_EQ(conversions(linux_text), conversions(windows_text)) << linux_text;
  }
}

}  // namespace
}  // namespace vortaline::media
