#pragma once
#include "media/picture/delivered_frame.h"
#include "media/picture/frame_converter.h"
#include "media/picture/sample_buffer_view.h"

namespace vortaline::picture {

// Turns one decoded picture into converter.pixels: the visible area, resampled to the output
// size (swapped for a rotation of 90 or 270), turned by converter.applied_rotation, as tightly
// packed B, G, R, 255 pixels. True when pixels hold the picture; false when it is unreadable
// (no buffer, a layout that does not describe the picture, a buffer too short for its rows,
// sizes outside what the filters take, or memory that cannot be had). Records no error.
bool convert_picture(sample_buffer_view* sample, const delivered_frame& frame, frame_converter& converter);

}  // namespace vortaline::picture
