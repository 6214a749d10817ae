#pragma once
#include <cstdint>

#include "media/picture/colour_coefficients.h"
#include "media/picture/growable_buffer.h"
#include "media/picture/resample_filter.h"
#include "media/picture/row_helper.h"

namespace vortaline::picture {

// Which implementation converts the pictures. Every path gives the same bytes; `automatic`
// takes the fastest this processor runs.
enum class picture_path { automatic, reference, sse2, avx2 };

// The memory of the vector paths for the rows one thread makes.
struct row_memory {
  growable_buffer scratch;
  growable_buffer luma_row;
  growable_buffer chroma_row;
  growable_buffer band;  // a few finished rows waiting to be turned
};

// The state of one run that converts pictures: the output it wants and the memory it keeps from
// picture to picture. Starts all zero; the buffers grow when a picture needs more and are freed
// with the converter.
struct frame_converter {
  std::uint32_t rotation = 0;          // the video's rotation: 0, 90, 180 or 270
  std::uint32_t applied_rotation = 0;  // the rotation still to apply to delivered pictures
  std::uint32_t out_width = 0;
  std::uint32_t out_height = 0;
  growable_buffer pixels;              // out_width × out_height × 4 bytes, B, G, R, 255
  std::int64_t frame_duration = 0;     // 100-ns units, 0 when unknown
  picture_path path = picture_path::automatic;

  resample_filter luma_horizontal;  // also RGB
  resample_filter luma_vertical;
  resample_filter chroma_horizontal;
  resample_filter chroma_vertical;
  // The reference path keeps the whole horizontal pass in `scratch` and whole planes in
  // `luma_plane` and `chroma_plane`; the vector paths keep only the rows in use there.
  growable_buffer scratch;
  growable_buffer luma_plane;
  growable_buffer chroma_plane;
  growable_buffer rotation_band;  // vector paths: a few finished rows waiting to be turned

  colour_values colour;

  // Vector paths: large pictures are shared with helper threads, which have memory of their own.
  // Off by default: a converter is then used by its own thread only.
  bool share_rows = false;
  row_helper helper;
  row_memory helper_memory[row_helper::helpers];
};

}  // namespace vortaline::picture
