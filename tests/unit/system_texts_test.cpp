// The texts that speak of the system: the Linux table never speaks of Windows nor gives its
// advice, and its formats take the same arguments as Windows' so one call serves both.
#include "media/system_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace vortaline::media {
namespace {

// Pointers to members let one list pick the same text out of both tables. A text added to
// system_texts has to be added here too, once, because the size check in the test compares totals
// and not names.
constexpr const char* system_texts::*all_texts[] = {
    &system_texts::image_not_opened,       &system_texts::image_without_decoder,
    &system_texts::image_pixels_not_decoded, &system_texts::avif_without_decoder,
    &system_texts::heic_not_opened,        &system_texts::heic_without_decoder,
    &system_texts::not_opened_as_video,    &system_texts::not_opened_as_audio,
    &system_texts::hevc_without_decoder,   &system_texts::h264_without_decoder,
    &system_texts::video_without_decoder,  &system_texts::wma_without_decoder,
    &system_texts::audio_not_prepared,     &system_texts::no_audio_samples,
    &system_texts::converter_crashed,      &system_texts::deadline_stuck,
    &system_texts::unsupported_file_format,  &system_texts::platform_library_missing,
    &system_texts::platform_entry_point_missing, &system_texts::image_component_not_started,
    &system_texts::tracks_not_selected,      &system_texts::video_track_not_selected,
    &system_texts::video_not_reduced,        &system_texts::video_not_prepared,
    &system_texts::video_audio_without_decoder, &system_texts::video_audio_not_prepared,
    &system_texts::impossible_picture_size,  &system_texts::mp4_writer_refused,
    &system_texts::encoder_missing,          &system_texts::h264_format_refused,
    &system_texts::aac_rate_refused,         &system_texts::video_not_closed,
    &system_texts::audio_not_closed,         &system_texts::written_not_readable,
    &system_texts::output_is_input,
    &system_texts::colours_not_converted,    &system_texts::orientation_left_to_decoder,
    &system_texts::orientation_not_applied,  &system_texts::probe_no_h264_encoder,
    &system_texts::probe_no_aac_encoder,     &system_texts::probe_no_mp4_writer,
    &system_texts::probe_no_h264_decoder,    &system_texts::probe_no_wma_decoder,
    &system_texts::probe_no_hevc_decoder,    &system_texts::probe_no_heif,
    &system_texts::probe_heif_without_hevc,  &system_texts::vault_service_not_loaded,
    &system_texts::vault_not_protected,      &system_texts::vault_not_opened,
};

// Counts percent signs without parsing the format: "%s (%d)" gives 2, and a literal "%%" also
// counts as 2, so both tables need the same number of signs in a text.
int conversions(const std::string& format) {
  int n = 0;
  for (std::size_t at = format.find('%'); at != std::string::npos; at = format.find('%', at + 1)) ++n;
  return n;
}

TEST(SystemTexts, LinuxSpeaksOfItsOwnSystemWithTheSameArguments) {
  // This works because the table holds nothing but const char* members, so its size is the number
  // of texts times the size of a pointer: 49 entries of 8 bytes make 392.
  static_assert(sizeof(system_texts) == sizeof all_texts / sizeof all_texts[0] * sizeof(const char*),
                "every text of the table is listed here");
  for (auto text : all_texts) {
    const std::string linux_text = linux_system_texts.*text, windows_text = windows_system_texts.*text;
    // The search is a case-sensitive substring match, so the cut-off "Extens" catches every ending
    // of the word.
    for (const char* word : {"Windows", "Microsoft", "Store", "Extens", "DPAPI", ".dll", "WIC"})
      EXPECT_EQ(linux_text.find(word), std::string::npos) << linux_text;
    // One call passes the same arguments to whichever table is in use, so a text with more
    // conversions than its twin would read an argument nobody passed.
    EXPECT_EQ(conversions(linux_text), conversions(windows_text)) << linux_text;
  }
}

}  // namespace
}  // namespace vortaline::media
