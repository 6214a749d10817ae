#pragma once
// The media converter vortaline-midia, part by part (one line each):
//   media/commands/registry.h      the commands: one row and one file each, the usage text
//   media/commands/command_row.h   what a row says: arguments, limit, stream, platform, handler
//   media/dispatch.h               one run: parse, pick the row, time limit, threads, exit sequence
//   media/midia_arguments.h        the command-line grammar: positionals, value options, flags
//   media/errors.h                 the error codes, the run's first error and its "erro" line
//   media/protocol.h               the protocol stream and its lines
//   media/job.h                    deadline, cancellation, watchdog and stdin threads, check_stop
//   media/output_file.h            ".parcial" names and moving an output into place
//   media/wav_chunks.h             the WAV input of "--aac": chunk walk and refusals
//   media/mapped_file.h            a file mapped read-only, whole, instead of read into memory
//   media/encoder_blocks.h         the MP4 writer, H.264/AAC/PCM types, encoder settings, encoder failures
//   media/probe.h                  the capability probe of "--sondar" and its test encodes
//   media/video_plan.h             "--video": encoded size, rates, gap-free audio times, end checks
//   media/json_builder.h           the JSON lines of the probe and the information commands
//   media/crash.h                  the crash filter
//   media/system.h                 process settings, threads, events, ticks per platform
//   media/os_text.h                command-line text as the platform gives it, and UTF-8
//   media/platform_start.h         the media platform started for a command, failures as errors
//   media/platform/platform.h      the media platform interface (umbrella of the headers below)
//   media/platform/hresult.h       HRESULTs, their constants and hresult_from_win32
//   media/platform/loading.h       starting and stopping the platform, the N edition, the hint
//   media/platform/media_types.h   GUIDs, subtypes and the media type attribute bag
//   media/platform/samples.h       samples and buffers
//   media/platform/source_reader.h reading a media file stream by stream
//   media/platform/sink_writer.h   writing an MP4 file
//   media/platform/transforms.h    whether the platform lists a codec
//   media/platform/imaging.h       picture decoders, BGR pictures, the PNG writer
//   media/platform/vault.h         the account-bound vault
//   media/picture/picture.h        picture conversion: decoded frames to BGR, resampling
//   media/frame_stream.h           "--miniaturas" and "--quadros": pictures of a video as frame records
//   media/frame_rules.h            their sizes, times, read limits, rotation decision and record header
//   media/frame_output.h           frame records on standard output, in pieces of at most 1 MiB
//   media/sample_view.h            a platform sample as picture conversion reaches its bytes
#include "media/commands/registry.h"
#include "media/dispatch.h"
#include "media/errors.h"
#include "media/job.h"
#include "media/json_builder.h"
#include "media/midia_arguments.h"
#include "media/output_file.h"
#include "media/platform/platform.h"
#include "media/platform_start.h"
#include "media/protocol.h"
#include "media/system.h"
