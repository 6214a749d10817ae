#pragma once
// A peer whose lines are all there at once: reads take what the script holds, and a wait for
// more uses up the whole limit on the fake clock, so long time limits cost no time.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/line_receiver.h"
#include "fake_clock.h"

namespace vortaline {

class scripted_connection final : public line_connection {
 public:
  scripted_connection(fake_clock& clock, std::string incoming) : clock_(clock), incoming_(std::move(incoming)) {}
  std::string sent;
  bool send_fails = false;
  bool never_reads = false;                // the peer takes nothing: a send uses up its whole limit
  std::vector<std::uint32_t> send_limits;  // the limit of each send

  bool wait_readable(std::uint32_t ms) override {
    if (at_ < incoming_.size()) return true;
    clock_.now += ms;
    return false;
  }
  bool read_byte(char& byte) override {
    if (at_ >= incoming_.size()) return false;
    byte = incoming_[at_++];
    return true;
  }
  bool send_all(std::string_view bytes, std::uint32_t limit_ms) override {
    send_limits.push_back(limit_ms);
    if (never_reads) clock_.now += limit_ms;
    if (send_fails || never_reads) return false;
    sent.append(bytes);
    return true;
  }
  std::size_t unread() const { return incoming_.size() - at_; }

 private:
  fake_clock& clock_;
  std::string incoming_;
  std::size_t at_ = 0;
};

}  // namespace vortaline
