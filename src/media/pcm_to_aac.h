#pragma once
// PCM held in memory written as AAC in an M4A file, through the platform's sink writer: what
// "--aac" does with its WAV and what the capability probe does with its test tone.
#include <cstdint>
#include <functional>

#include "media/platform/os_text.h"
#include "media/platform/sink_writer.h"

namespace vortaline::media {

class job_control;

// Told, after each sample the writer took, how many bytes from the start of the PCM it has
// taken so far (a mapped input lets those pages go).
using pcm_consumed = std::function<void(std::uint64_t)>;

// Writes 16-bit interleaved PCM held in memory as the AAC track of a new M4A file at `path`: the
// writer made without hardware transforms, the PCM in one-second samples, "p" lines from
// "p 0.000" on when `show_progress`, the file finalised. 0, or the recorded error
// (the encoder's failures classified by encoder_failure; 8 when the file cannot be finalised;
// CANCELADO or PRAZO from check_stop between samples).
int encode_pcm_to_aac(job_control& job, const os_string& path, const std::uint8_t* pcm, std::uint64_t length, std::uint32_t rate,
                      std::uint32_t channels, std::uint32_t kbps, bool show_progress,
                      const pcm_consumed& consumed = {});

// The same on a writer already made: the AAC stream, the PCM input type, the samples, Finalize.
int encode_pcm_with_writer(job_control& job, sink_writer& writer, const std::uint8_t* pcm, std::uint64_t length, std::uint32_t rate,
                           std::uint32_t channels, std::uint32_t kbps, bool show_progress,
                           const pcm_consumed& consumed = {});

// The PCM as samples of exactly one second (rate x channels x 2 bytes; only the last may be
// shorter), stamped from 0 in 100-ns units, with check_stop before each and progress up to 0.999
// printed in steps of at least 0.004 from `last_progress`.
int write_pcm_samples(job_control& job, sink_writer& writer, std::uint32_t stream, const std::uint8_t* pcm, std::uint64_t length,
                      std::uint32_t rate, std::uint32_t channels, bool show_progress, double& last_progress,
                      const pcm_consumed& consumed = {});

}  // namespace vortaline::media
