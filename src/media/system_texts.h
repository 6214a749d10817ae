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
};

extern const system_texts windows_system_texts;
extern const system_texts linux_system_texts;

// The table of the system this build runs on.
const system_texts& platform_texts();

}  // namespace vortaline::media
