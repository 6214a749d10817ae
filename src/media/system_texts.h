#pragma once
// The converter's texts that speak of the system it runs on. On Windows they name Windows and
// give Windows' remedies (Microsoft Store extensions, the Media Feature Pack); on Linux they speak
// of "o sistema", or name what is missing, and give no Windows-only advice. One table per
// platform (both in system_texts.cpp, chosen by system_texts_win.cpp and _linux.cpp); the code that records a message takes
// its text from here and never asks which platform it runs on. Texts with "%s" are printf
// formats with the one argument their comment names.
namespace vortaline::media {

struct system_texts {
  // Pictures.
  const char* image_not_opened;
  const char* image_without_decoder;
  const char* image_pixels_not_decoded;
  const char* avif_without_decoder;
  const char* heic_not_opened;
  const char* heic_without_decoder;
  // Media files: %s the path.
  const char* not_opened_as_video;
  const char* not_opened_as_audio;
  // Video decoders: the HEVC reason; %s the platform's hint; %s the codec's short name.
  const char* hevc_without_decoder;
  const char* h264_without_decoder;
  const char* video_without_decoder;
  // Audio decoding: %s the platform's hint.
  const char* wma_without_decoder;
  const char* audio_not_prepared;
  const char* no_audio_samples;
  // The forced ends.
  const char* converter_crashed;
  const char* deadline_stuck;
  // Appended to messages recorded with MF_E_UNSUPPORTED_BYTESTREAM_TYPE.
  const char* unsupported_file_format;
  // Starting the media platform: %s the missing library and %s the platform's hint; %s the
  // missing entry point.
  const char* platform_library_missing;
  const char* platform_entry_point_missing;
  const char* image_component_not_started;
  // Reading a video: %ux%u the original size and %u:%u the pixel aspect; %s the codec's name.
  const char* tracks_not_selected;
  const char* video_track_not_selected;
  const char* video_not_reduced;
  const char* video_not_prepared;
  const char* video_audio_without_decoder;
  const char* video_audio_not_prepared;
  const char* impossible_picture_size;
  // Writing: %s "H.264" or "AAC", %s the step, %s the platform's hint; %s the step.
  const char* mp4_writer_refused;
  const char* encoder_missing;
  const char* h264_format_refused;
  const char* aac_rate_refused;
  const char* video_not_closed;
  const char* audio_not_closed;
  const char* written_not_readable;
  // The output names the input file itself: %s the output path.
  const char* output_is_input;
  // Pictures: %d the EXIF orientation.
  const char* colours_not_converted;
  const char* orientation_left_to_decoder;
  const char* orientation_not_applied;
  // The probe's reasons: %s the platform's hint.
  const char* probe_no_h264_encoder;
  const char* probe_no_aac_encoder;
  const char* probe_no_mp4_writer;
  const char* probe_no_h264_decoder;
  const char* probe_no_wma_decoder;
  const char* probe_no_hevc_decoder;
  const char* probe_no_heif;
  const char* probe_heif_without_hevc;
  // The vault.
  const char* vault_service_not_loaded;
  const char* vault_not_protected;
  const char* vault_not_opened;
};

extern const system_texts windows_system_texts;
extern const system_texts linux_system_texts;

// The table of the system this build runs on.
const system_texts& platform_texts();

}  // namespace vortaline::media
