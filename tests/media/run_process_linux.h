#pragma once
// Runs a program with pipes on all three standard streams and collects what it wrote.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vortaline::media::testing {

struct process_result {
  int exit_code = -1;       // -1 when it did not end by itself in time (it was killed)
  bool timed_out = false;
  std::string out;
  std::string err;
  long elapsed_ms = 0;
};

struct process_options {
  enum class input { closed_now, kept_open, no_stdin } stdin_mode = input::kept_open;
  std::string stdin_bytes;                 // written right after the start (kept_open)
  long close_stdin_after_ms = -1;          // kept_open: close it after this long (-1: at the end)
  bool close_stdout = false;               // the protocol pipe's reader goes away at once
  long timeout_ms = 30000;
  std::string working_folder;
  // Changes to the inherited environment: "NAME=value" sets a variable, "NAME" removes it.
  std::vector<std::string> environment;
};

process_result run_process(const std::string& program, const std::vector<std::string>& args,
                           const process_options& options = {});

// The lines of a text, without their "\n".
std::vector<std::string> lines_of(const std::string& text);

}  // namespace vortaline::media::testing
