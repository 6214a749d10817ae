#pragma once
// The job of "--video": the input read and decoded by the platform's reader, compressed by its
// sink writer into an MP4 file with one H.264 track and, when the input has sound, one AAC track;
// the rules it follows are video_plan.h's. commands/video.cpp is its command row.
#include "media/midia_arguments.h"

namespace vortaline::media {

class job_control;

// The handler's work: the media platform, the file written under its ".parcial" name, checked
// and moved into place; on failure the ".parcial" file is deleted. 0 or the recorded error.
int run_video_command(job_control& control, const midia_arguments& arguments);

}  // namespace vortaline::media
