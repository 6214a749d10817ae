#pragma once
// Whole-picture operations on 24-bit BGR pictures: the flips and clockwise rotations of the
// imaging stages, Fant's area-weighted reduction, and the size rules of the reduction.
#include <cstdint>

#include "media/platform/imaging.h"

namespace vortaline::media {

// Makes `picture` width × height with tightly packed rows; false when memory is short or the
// size does not fit.
bool allocate_bgr(bgr_picture& picture, std::uint32_t width, std::uint32_t height);

// The size after `how` (90° and 270° swap the sides).
void transformed_size(image_transform how, std::uint32_t width, std::uint32_t height, std::uint32_t* out_width,
                      std::uint32_t* out_height);

// `out` = `in` flipped or turned clockwise; e_invalidarg for an option that is not one stage,
// e_outofmemory.
hresult transform_bgr(const bgr_picture& in, image_transform how, bgr_picture* out);

// `out` = `in` reduced to width × height, each output pixel the area-weighted average of the
// input pixels its area covers. Neither side may grow; sides up to 65536.
hresult scale_bgr_area(const bgr_picture& in, std::uint32_t width, std::uint32_t height, bgr_picture* out);

// The size of a picture reduced so that its longer side is at most `limit` (0: no limit): each
// side times limit / longer side, plus 0.5, truncated, at least 1. A picture within the limit
// keeps its size.
void reduced_size(std::uint32_t width, std::uint32_t height, std::int32_t limit, std::uint32_t* out_width,
                  std::uint32_t* out_height);

}  // namespace vortaline::media
