#pragma once
// Every command that writes a file writes it under a ".parcial" name beside the final one and
// moves it into place only when it is complete.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/windows_errors.h"
#include "media/platform/os_text.h"

namespace vortaline::media {

constexpr std::size_t partial_path_capacity = 2048;  // units, the NUL included

// The temporary name for `final_path`: ".parcial" before the extension of the file name
// (C:\saida\video.mp4 -> C:\saida\video.parcial.mp4), or at the end when the name has no
// extension (a dot in a folder, or a name that is only a dot and an extension, does not count).
template <typename Char>
std::basic_string<Char> partial_path(std::basic_string_view<Char> final_path) {
  constexpr Char marker[] = {'.', 'p', 'a', 'r', 'c', 'i', 'a', 'l'};
  constexpr std::size_t marker_length = sizeof marker / sizeof marker[0];
  constexpr std::size_t npos = std::basic_string_view<Char>::npos;
  std::size_t back = final_path.rfind(Char('\\'));
  std::size_t slash = final_path.rfind(Char('/'));
  std::size_t dot = final_path.rfind(Char('.'));
  std::size_t separator = back == npos ? slash : (slash == npos ? back : (back > slash ? back : slash));
  bool extension = dot != npos && (separator == npos ? true : dot >= separator + 2);
  std::basic_string<Char> out;
  if (extension && final_path.size() < partial_path_capacity - 1 - marker_length) {
    out.assign(final_path.substr(0, dot));
    out.append(marker, marker_length);
    out.append(final_path.substr(dot));
    return out;
  }
  out.assign(final_path);
  out.append(marker, marker_length);
  if (out.size() > partial_path_capacity - 1) out.resize(partial_path_capacity - 1);
  return out;
}

// The retry budget of a commit and the wait before retry number n (counted from 0).
constexpr std::uint64_t commit_budget_ms = 8000;
constexpr int commit_max_attempts = 10;
constexpr std::uint64_t commit_retry_wait_ms(int n) { return 100ull << (n < 3 ? n : 3); }

// True for the move failures worth retrying: the target is held by another program.
constexpr bool commit_error_retried(std::uint32_t error) {
  return error == error_access_denied || error == error_sharing_violation || error == error_lock_violation;
}

class job_control;

// Creates the job's temporary file as its own (claim_new_file) and only then names it as the
// file to delete when the run fails: a job never deletes a file another job made. 0, or
// SAIDA_NAO_GRAVOU with the command's message for an output it cannot create, `not_created`
// (a running job's file: "o arquivo esta aberto em outro programa").
int claim_temporary_file(job_control& job, const os_string& temporary, const char* not_created);

// Flushes the temporary file and moves it onto the final name, retrying while another program
// holds it, within the retry budget and the job's deadline (on the job's clock); 0, or the
// recorded error (SAIDA_NAO_GRAVOU, or what check_stop reports between retries). A done move
// clears the job's temporary file.
int commit_output(job_control& job, const os_string& temporary, const os_string& final_path);

}  // namespace vortaline::media
