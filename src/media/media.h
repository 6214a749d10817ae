#pragma once
// The media converter vortaline-midia, part by part (one line each). Three libraries, each
// depending only on those below it: the converter (media/, media/commands/), the media platform
// (media/platform/) and picture conversion (media/picture/); all of them use common/.
//   media/commands/registry.h      the commands: one row and one file each, the usage text
//   media/commands/command_row.h   what a row says: arguments, limit, stream, platform, handler
//   media/dispatch.h               one run: parse, pick the row, time limit, threads, exit sequence
//   media/midia_arguments.h        the command-line grammar: positionals, value options, flags
//   media/errors.h                 the error codes, the run's first error and its "erro" line
//   media/protocol.h               the protocol stream and its lines
//   media/job.h                    deadline, cancellation, watchdog and stdin threads, check_stop
//   media/output_file.h            ".parcial" names and moving an output into place
//   media/output_target.h          an output path that names a device, pipe, socket or folder is refused
//   media/output_stream.h          a file the converter writes itself, not shared while written
//   media/input_file.h             a file read at any offset, shared with its writers
//   media/mapped_file.h            a file mapped read-only, whole, instead of read into memory
//   media/wav_chunks.h             the WAV input of "--aac": chunk walk and refusals
//   media/wav_file.h               the WAV output of "--decodificar-audio": header and samples
//   media/pcm_to_aac.h             PCM in memory encoded as AAC into an M4A file ("--aac", the probe)
//   media/encoder_blocks.h         the MP4 writer, H.264/AAC/PCM types, encoder settings, encoder failures
//   media/probe.h                  the capability probe of "--sondar" and its test encodes
//   media/media_info.h             a media file's streams, duration and rotation; the "--info" line
//   media/mp4_rotation.h           the rotation in an MP4 track header, read from the boxes
//   media/video_plan.h             "--video": encoded size, rates, gap-free audio times, end checks
//   media/video_job.h              "--video": the job, from the input read to the MP4 checked and moved
//   media/image_commands.h         "--imagem-info" and "--imagem": opening a picture, its messages
//   media/vault.h                  "--proteger" and "--desproteger": the "cofre" line
//   media/json_builder.h           the JSON lines of the probe and the information commands
//   media/crash.h                  the crash filter
//   media/system.h                 process settings, threads, events, ticks per platform
//   media/system_texts.h           the texts that speak of the system: one table for Windows, one for Linux
//   media/platform_start.h         the media platform started for a command, failures as errors
//   media/frame_stream.h           "--miniaturas" and "--quadros": pictures of a video as frame records
//   media/frame_rules.h            their sizes, times, read limits, rotation decision and record header
//   media/frame_output.h           frame records on standard output, in pieces of at most 1 MiB
//   media/sample_view.h            a platform sample as picture conversion reaches its bytes
//   media/version.h                the converter's version text ("--versao", "--sondar")
// The media platform:
//   media/platform/platform.h      the media platform interface (umbrella of the headers below)
//   media/platform/hresult.h       HRESULTs, their constants and hresult_from_win32
//   media/platform/windows_errors.h the Windows error codes told apart; on Linux, those of errno
//   media/platform/os_text.h       paths and arguments in the system's own text, and UTF-8
//   media/platform/loading.h       starting and stopping the platform, the N edition, the hint
//   media/platform/media_types.h   GUIDs, subtypes, the media type attribute bag, size and rate pairs
//   media/platform/samples.h       samples and buffers
//   media/platform/source_reader.h reading a media file stream by stream
//   media/platform/sink_writer.h   writing an MP4 file
//   media/platform/transforms.h    whether the platform lists a codec
//   media/platform/imaging.h       picture decoders, BGR pictures, the PNG writer
//   media/platform/vault.h         the account-bound vault
//   media/platform/bgr_operations.h flips, rotations and reduction of BGR pictures
//   media/platform/exif_reader.h   the EXIF orientation, read within the bytes given
//   Windows only: platform/media_foundation_win.h (Media Foundation's entry points, loaded at
//   run time), platform/mf_objects_win.h (its types, samples and buffers as the interface's),
//   platform/com_ptr_win.h (a COM reference's owner).
//   Linux only: platform/ffmpeg_owners_linux.h (owners of FFmpeg's objects, its errors as
//   HRESULTs), platform/codec_map_linux.h (subtypes and codec identifiers),
//   platform/image_decoders_linux.h (one picture decoder per format), platform/vault_key_linux.h
//   (the vault's key file), platform/reader_streams_linux.h (the reader's stream state, shared by
//   its demultiplexing, picture and sound files), platform/writer_streams_linux.h (the MP4
//   writer's stream state and muxer, shared by its H.264, AAC and thread files).
// Picture conversion:
//   media/picture/picture.h        decoded frames to upright, scaled BGR (umbrella of the below)
//   media/picture/delivered_frame.h what the decoder says about the pictures it delivers
//   media/picture/sample_buffer_view.h the rows of a locked picture buffer
//   media/picture/convert_picture.h one decoded picture to BGR pixels
//   media/picture/frame_converter.h the state of one run of conversions, and its implementation
//   media/picture/colour_coefficients.h fixed-point YUV to RGB for the frame's matrix and range
//   media/picture/yuv_split.h      the coefficients split for the vector kernels
//   media/picture/pixel_access.h   where the planes of a picture start, and the buffer checks
//   media/picture/resample_filter.h one axis of a separable resampling
//   media/picture/resample_plane.h resampling a plane of interleaved channels
//   media/picture/picture_kernels.h the row kernels, portable, SSE2 and AVX2
//   media/picture/growable_buffer.h memory kept between the pictures of a run
//   media/picture/row_helper.h     helper threads sharing the rows of a large picture
#include "media/commands/registry.h"
#include "media/dispatch.h"
#include "media/errors.h"
#include "media/job.h"
#include "media/json_builder.h"
#include "media/midia_arguments.h"
#include "media/output_file.h"
#include "media/output_target.h"
#include "media/platform/platform.h"
#include "media/platform_start.h"
#include "media/protocol.h"
#include "media/system.h"
#include "media/system_texts.h"
