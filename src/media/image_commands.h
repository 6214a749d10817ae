#pragma once
// The picture commands: "--imagem-info" (frame count and stored size of the first frame) and
// "--imagem" (one frame to an upright 24-bit PNG, optionally reduced), with the opening of a
// picture and the messages that tell the user why one cannot be opened.
#include <cstdint>
#include <memory>
#include <span>

#include "media/platform/os_text.h"
#include "media/platform/imaging.h"

namespace vortaline::media {

class job_control;

// The major brand of an "ftyp" box at the start of a file (bytes 8 … 11 when bytes 4 … 7 are
// "ftyp"), read from its first bytes; 0 when there is none.
std::uint32_t ftyp_major_brand(std::span<const unsigned char> head);
bool is_heif_brand(std::uint32_t brand);
bool is_avif_brand(std::uint32_t brand);
bool is_heif_file(const os_string& path);

// True for the HRESULTs that mean the picture's data could not be decoded.
bool is_decode_error(hresult hr);

// Opens the picture's decoder; 0, or the recorded error with the message that fits the file.
int open_image_decoder(image_factory& factory, const os_string& path, std::unique_ptr<image_decoder>* decoder);

// The orientation 1 … 8 of `frame` (1 when absent or unreadable) and whether the program turns
// the picture itself (JPEG, TIFF) or the decoder does (HEIF).
int image_orientation(image_decoder& decoder, image_frame& frame, bool* program_applies);

// The one or two stages that turn a picture of orientation 1 … 8 upright.
struct orientation_stages {
  int count = 0;
  image_transform stage[2] = {image_transform::rotate0, image_transform::rotate0};
};
orientation_stages stages_for_orientation(int orientation);

// The memory "--imagem" may take, every stage's buffers together; a picture whose header says it
// would take more is refused before it is decoded.
constexpr std::uint64_t picture_memory_budget = std::uint64_t{2} << 30;
// The bytes the stages hold for a picture of width × height (as turned upright) made
// final_width × final_height: the decoder's own picture (up to 4 bytes a pixel: an RGBA raster,
// a 32-bit frame), its 24-bit conversion, a 24-bit copy for each turning stage, and when it is
// reduced the scaler's rows of the reduced width and the reduced picture.
std::uint64_t picture_memory_need(std::uint32_t width, std::uint32_t height, int turning_stages,
                                  std::uint32_t final_width, std::uint32_t final_height);

// The commands on a given imaging factory (the tests give their own).
int image_info(image_factory& factory, const os_string& path);
int image_to_png(job_control& job, image_factory& factory, const os_string& input, const os_string& output, std::int32_t frame_index,
                 std::int32_t longer_side_limit);

}  // namespace vortaline::media
