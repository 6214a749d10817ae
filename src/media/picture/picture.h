#pragma once
// Picture conversion: decoded NV12 and RGB32 pictures to upright, scaled B, G, R, 255 pixels.
#include "media/picture/colour_coefficients.h"
#include "media/picture/convert_picture.h"
#include "media/picture/delivered_frame.h"
#include "media/picture/frame_converter.h"
#include "media/picture/pixel_access.h"
#include "media/picture/resample_filter.h"
#include "media/picture/resample_plane.h"
#include "media/picture/sample_buffer_view.h"
