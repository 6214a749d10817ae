#pragma once
// A clock that only moves when a test (or a stand-in peer) moves it.
#include <cstdint>

#include "common/clock.h"

namespace vortaline {

class fake_clock final : public tick_clock {
 public:
  explicit fake_clock(std::uint64_t start = 0) : now(start) {}
  std::uint64_t now;
  std::uint64_t now_ms() override { return now; }
};

}  // namespace vortaline
