/*
 * Collects a client's hello byte by byte as a small state machine: take stores bytes and moves
 * from line to line, check_time drops an overdue client, and matches judges the three finished
 * lines. Once the state has left reading it does not change again.
 */
#include "updater/hello_intake.h"

namespace vortaline::updater {

hello_intake::hello_intake(std::uint64_t now_ms) : line_deadline_(now_ms + hello_line_wait_ms) {}

intake_state hello_intake::take(char byte, std::uint64_t now_ms) {
  // Time is checked before the byte, so a byte at the very deadline comes too late. Returning here
  // also protects lengths_ after completion, when line_ is 3.
  if (check_time(now_ms) != intake_state::reading) return state_;
  if (byte == '\n') {
    if (++line_ == 3) return state_ = intake_state::complete;
    line_deadline_ = now_ms + hello_line_wait_ms;
    return state_;
  }
  std::size_t& length = lengths_[line_];
  // A line must leave room for its LF and one byte more in the buffer, as receive_text_line reads it.
  if (byte == 0 || length + 2 >= hello_line_buffer) return state_ = intake_state::dropped;
  lines_[line_][length++] = byte;
  return state_;
}

intake_state hello_intake::check_time(std::uint64_t now_ms) {
  if (state_ == intake_state::reading && now_ms >= line_deadline_) state_ = intake_state::dropped;
  return state_;
}

bool hello_intake::matches(std::string_view expected_secret, channel_role role) const {
  if (state_ != intake_state::complete) return false;
  return check_hello(std::string_view(lines_[0], lengths_[0]), std::string_view(lines_[1], lengths_[1]),
                     std::string_view(lines_[2], lengths_[2]), expected_secret, role);
}

}  // namespace vortaline::updater
