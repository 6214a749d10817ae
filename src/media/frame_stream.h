#pragma once
// "--miniaturas" and "--quadros": pictures of a video sent as frame records. The choice of the
// pictures, their size, the reader's output type and the records are here, over the source
// reader interface; turning a decoded sample into upright pixels is convert_picture's.
#include "media/frame_output.h"
#include "media/media_info.h"
#include "media/platform/os_text.h"

namespace vortaline::media {

class job_control;

enum class frame_mode { thumbnails, frames };

struct frame_request {
  frame_mode mode = frame_mode::frames;
  int quantas = 0;    // thumbnails: how many (400 at most are sent)
  int size = 0;       // thumbnails: "--altura"; frames: "--largura"; 0 when absent
  int inicio_ms = 0;  // frames: where the stream starts
};

// Everything after the source was described: the checks, the output size, the reader's type and
// the records. 0, or the recorded error's code; a reader of the records that went away ends it
// with 0. `rotation` is the source's (source_rotation).
int stream_frames(job_control& job, source_description& source, int rotation, const frame_request& request,
                  record_output& out);

// The handler's work for a path: the media platform, the description, the rotation and the
// records on standard output. A cancellation is no error here: the records sent are the answer,
// and the run ends with 0.
int run_frame_command(job_control& job, const os_string& path, const frame_request& request);

}  // namespace vortaline::media
