#pragma once
// One client's hello on the applier's listener, gathered from whatever bytes have arrived, so that
// the listener reads every client at once and no client, however slow, spends another's time.
// The line rules are those of take_hello: three lines, each within 5 s, at most 62 characters, no
// NUL; the check is check_hello's.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updater/channel_exchange.h"
#include "updater/channel_protocol.h"

namespace vortaline::updater {

enum class intake_state : int { reading = 0, complete = 1, dropped = -1 };

class hello_intake {
 public:
  // A client accepted at `now_ms`: its first line is due within 5 s.
  explicit hello_intake(std::uint64_t now_ms);

  // One received byte; the third LF completes the hello (the caller reads no further byte, so
  // nothing after the hello is taken). A NUL, a line that fills its buffer, or a byte after its
  // line's time drops the client.
  intake_state take(char byte, std::uint64_t now_ms);

  // Drops the client when its current line's time has passed.
  intake_state check_time(std::uint64_t now_ms);

  // When the line being read is due; meaningful while reading.
  std::uint64_t line_deadline() const { return line_deadline_; }
  intake_state state() const { return state_; }

  // A complete hello that carries `role` and `expected_secret` (check_hello).
  bool matches(std::string_view expected_secret, channel_role role) const;

 private:
  char lines_[3][hello_line_buffer] = {};
  std::size_t lengths_[3] = {};
  int line_ = 0;
  std::uint64_t line_deadline_;
  intake_state state_ = intake_state::reading;
};

}  // namespace vortaline::updater
