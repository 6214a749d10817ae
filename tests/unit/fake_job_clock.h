#pragma once
// A job clock that moves only when a wait moves it (or a test does): the watchdog's polls and a
// commit's pauses cost no time, and each wait is kept.
#include <cstdint>
#include <vector>

#include "media/job.h"

namespace vortaline::media {

class fake_job_clock final : public job_clock {
 public:
  explicit fake_job_clock(std::uint64_t start = 1000) : now(start) {}
  std::uint64_t now;
  bool done = false;                 // what every wait answers
  std::vector<std::uint32_t> waits;  // each wait's length, in order
  std::uint64_t now_ms() override { return now; }
  bool wait_done(std::uint32_t ms) override {
    waits.push_back(ms);
    now += ms;
    return done;
  }
};

}  // namespace vortaline::media
