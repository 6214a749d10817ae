#pragma once
// What the converter's commands share: the command line and dispatch, the error model and the
// protocol lines, job control, output files, the JSON writer and the media platform.
#include "media/dispatch.h"
#include "media/errors.h"
#include "media/job.h"
#include "media/json_builder.h"
#include "media/midia_arguments.h"
#include "media/output_file.h"
#include "media/platform/loading.h"
#include "media/platform/platform.h"
#include "media/protocol.h"
#include "media/system.h"
