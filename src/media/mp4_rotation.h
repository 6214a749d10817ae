#pragma once
// The rotation written in an MP4 file's track header: the matrix of the first picture track,
// read straight from the boxes, so that a video is turned the way its camera meant even where
// the media platform does not report it. Bounded: at most 64 MiB of 'moov' is read, and every
// box size is checked against its container before it is used.
#include <cstddef>
#include <cstdint>
#include <span>

#include "media/input_file.h"
#include "media/platform/os_text.h"

namespace vortaline::media {

// The largest 'moov' payload read into memory.
constexpr std::uint64_t moov_payload_limit = 64ull * 1024 * 1024;

// 0, 90, 180 or 270 (clockwise) from the first picture track's matrix; -1 when the file gives no
// answer: not MP4, no picture track, a broken box, or a matrix that is not a plain rotation.
int mp4_track_rotation(const os_string& path);
int mp4_track_rotation(input_file& file);
// The same for the payload of a 'moov' box already in memory.
int moov_track_rotation(std::span<const std::uint8_t> moov_payload);

}  // namespace vortaline::media
